#include "app/identity/own_identity.h"

#include "base/error/exception.h"
#include "base/strings/text_number.h"
#include "config/store/config_location.h"
#include "config/store/config_provider.h"
#include "platform/console_user.h"

namespace app {
namespace {

// The settings the identity is built from; a change of any rebuilds it
// ("tq.privacy.trigger" carries nothing of its own).
const struct {
  const char* key;
  std::int32_t location;  // where a write through the item would go
} watched[] = {{"tq.tqnet.id", config::config_location_system},
               {"tq.tqnet.alias", config::config_location_system},
               {"tq.privacy.name.show", config::config_location_user},
               {"tq.privacy.name", config::config_location_user},
               {"tq.privacy.image.show", config::config_location_user},
               {"tq.privacy.trigger", config::config_location_user}};

base::string_t text_of(config::config_provider_t* provider, const char* key) {
  base::string_t value;
  if (provider) provider->get(key, value);
  return value;
}

std::uint32_t number_of(config::config_provider_t* provider, const char* key) {
  std::uint32_t value = 0;
  base::try_string_to_uint32(text_of(provider, key), value);
  return value;
}

base::string_t console_user_name() {
  const auto user = platform::console_user();
  return user ? base::string_t(user->name.c_str()) : base::string_t();
}

}  // namespace

own_identity_t::own_identity_t(i_own_identity_listener_t* listener,
                               config::config_provider_t* provider, picture_source_t pictures,
                               user_name_source_t user_name)
    : logger_("own_identity"),
      listener_(listener),
      provider_(provider),
      pictures_(std::move(pictures)),
      user_name_(user_name ? std::move(user_name) : user_name_source_t(&console_user_name)) {
  for (const auto& setting : watched)
    items_.push_back(std::make_unique<config::config_item_t<base::string_t>>(
        provider, setting.location, setting.key,
        config::config_callback_t(this, &own_identity_t::rebuild)));
  rebuild();
}

own_identity_t::~own_identity_t() { items_.clear(); }

void own_identity_t::start() {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    started_ = true;
  }
  rebuild();
}

user_identity_t own_identity_t::identity() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return identity_;
}

base::string_t own_identity_t::display_name_of(config::config_provider_t* provider,
                                               const user_name_source_t& user_name) {
  if (number_of(provider, "tq.privacy.name.show") == 2) return text_of(provider, "tq.privacy.name");
  return user_name ? user_name() : console_user_name();
}

base::string_t own_identity_t::shown_name(const user_identity_t& identity) {
  if (!identity.display_name.empty()) return identity.display_name;
  if (!identity.alias.empty()) return identity.alias;
  if (identity.client_id != 0) return base::string_t::format("%u", identity.client_id);
  return "-";
}

void own_identity_t::rebuild() {
  bool notify = false;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    identity_.client_id = number_of(provider_, "tq.tqnet.id");
    const base::string_t alias = text_of(provider_, "tq.tqnet.alias");
    if (!alias.empty()) {
      identity_.alias = alias;
    } else if (identity_.client_id != 0) {
      identity_.alias = base::string_t::format("%u", identity_.client_id);
    } else {
      identity_.alias = "-";
    }
    try {
      identity_.display_name = display_name_of(provider_, user_name_);
    } catch (const base::exception_t& e) {
      logger_.warning("Display name kept: %s", e.what());
    }
    if (pictures_) update_picture();
    notify = started_ && listener_ != nullptr;
  }
  if (notify) listener_->identity_changed();
}

void own_identity_t::update_picture() {
  const std::uint32_t show = number_of(provider_, "tq.privacy.image.show");
  try {
    base::auto_blob_t png = pictures_(show);
    if (!png.is_valid() || png.size() == 0) throw base::exception_t("no picture");
    identity_.picture = png;
  } catch (const base::exception_t& e) {
    if (show == 0) return;  // the default picture itself failed: keep the old one, quietly
    logger_.warning("Picture %u not available (%s): the default picture instead", show, e.what());
    try {
      base::auto_blob_t fallback = pictures_(0);
      if (fallback.is_valid() && fallback.size() != 0) identity_.picture = fallback;
    } catch (const base::exception_t& again) {
      logger_.warning("Default picture not available: %s", again.what());
    }
  }
}

}  // namespace app
