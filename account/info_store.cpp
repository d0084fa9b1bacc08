#include "account/info_store.h"

#include "account/info_text.h"
#include "base/strings/text_number.h"
#include "config/store/config_location.h"
#include "config/store/config_provider.h"

namespace app {

account_info_store_t::account_info_store_t(config::config_provider_t* provider,
                                           account_info_store_listener_t* listener)
    : logger_("account_info"),
      provider_(provider),
      listener_(listener),
      blob_(provider),
      info_item_(provider, config::config_location_none, info_key,
                 config::config_callback_t(this, &account_info_store_t::info_changed)),
      methods_item_(provider, config::config_location_none, methods_key,
                    config::config_callback_t(this, &account_info_store_t::methods_changed)),
      providers_item_(provider, config::config_location_none, providers_key,
                      config::config_callback_t(this, &account_info_store_t::providers_changed)) {
  blob_.set_location(config::config_location_user);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  read_info();
  read_methods();
  read_providers();
}

account_info_store_t::~account_info_store_t() = default;

quiver::i_unknown_t* account_info_store_t::query_interface(const quiver::guid_t& id) {
  if (id != account::i_account_info_cache_t::interface_id && id != quiver::base_interface_id)
    return nullptr;
  auto* self = static_cast<account::i_account_info_cache_t*>(this);
  self->add_ref();
  return self;
}

base::string_t account_info_store_t::read_text(const char* key) {
  return account::text_of_stored_bytes(blob_.read(key));
}

void account_info_store_t::write_text(const char* key, const base::string_t& text) {
  if (!blob_.write(key, account::stored_text_bytes(text))) {
    logger_.error("%s not written", key);
  }
}

void account_info_store_t::read_info() {
  const base::string_t text = read_text(info_key);
  // A missing or empty value is no record: the one held stays.
  if (text.empty()) return;
  if (!account::read_account_info_text(text, info_)) logger_.warning("%s does not read", info_key);
}

void account_info_store_t::read_methods() {
  if (!account::read_auth_methods_text(read_text(methods_key), methods_)) {
    logger_.error("%s holds a piece that is no method code", methods_key);
  }
}

void account_info_store_t::read_providers() {
  account::read_oauth_providers_text(read_text(providers_key), providers_);
}

account::account_info_t account_info_store_t::get_account_info() {
  base::string_t relay_type;
  std::uint32_t type = 0;
  if (provider_ != nullptr && provider_->get("tq.tqnet.relay.type", relay_type) &&
      base::try_string_to_uint32(relay_type, type) && type == 1) {
    return account::account_info_t();
  }
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return info_;
}

void account_info_store_t::set_account_info(const account::account_info_t& info) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  write_text(info_key, account::account_info_text(info));
}

account::auth_methods_t account_info_store_t::get_auth_methods() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return methods_;
}

void account_info_store_t::set_auth_methods(const account::auth_methods_t& methods) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  write_text(methods_key, account::auth_methods_text(methods));
}

account::oauth_providers_t account_info_store_t::get_oauth_providers() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return providers_;
}

void account_info_store_t::set_oauth_providers(const account::oauth_providers_t& providers) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  write_text(providers_key, account::oauth_providers_text(providers));
}

void account_info_store_t::info_changed() {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    read_info();
  }
  if (listener_ != nullptr) listener_->on_account_info_changed();
}

void account_info_store_t::methods_changed() {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    read_methods();
  }
  if (listener_ != nullptr) listener_->on_auth_methods_changed();
}

void account_info_store_t::providers_changed() {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    read_providers();
  }
  if (listener_ != nullptr) listener_->on_oauth_providers_changed();
}

}  // namespace app
