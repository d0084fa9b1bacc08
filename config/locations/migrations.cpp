// The one-time migrations of old settings that the configuration host runs
// at start. Each leaves its mark in the settings themselves, so a file is
// changed by it only once.

#include "base/error/exception.h"
#include "base/logging/logger.h"
#include "base/strings/color.h"
#include "base/strings/text_number.h"
#include "config/store/config_host.h"
#include "config/store/config_item.h"

namespace app {

namespace {

base::logger_t& logger() {
  static base::logger_t instance("config_migration");
  return instance;
}

// A value in a file that does not convert must not stop the start; the
// migration is skipped and tried again at the next start.
template <class F>
void guarded(const char* name, F&& migration) {
  try {
    migration();
  } catch (const base::exception_t& error) {
    logger().warning("Migration %s skipped: %s", name, error.what());
  }
}

void migrate_cursor_option(config::config_layer_t& user) {
  const base::string_t option_key = "tq.image.show_remote_cursor_option";
  if (user.contains(option_key)) return;
  base::string_t text;
  bool show = false;
  if (user.get("tq.image.show_remote_cursor", text) && base::try_string_to_bool(text, show)) {
    bool changed = false;
    user.set(option_key, base::string_t::format("%u", show ? 1u : 0u), changed);
  }
}

void migrate_clipboard_version(config::config_provider_t* provider) {
  config::config_item_t<uint32_t> version(provider, config::config_location_system,
                                          "tq.security.frontend_clipboard_version");
  config::config_item_t<uint32_t> clipboard(provider, config::config_location_system,
                                            "tq.security.frontend_clipboard");
  config::config_item_t<uint32_t> clipboard_files(provider, config::config_location_system,
                                                  "tq.security.frontend_clipboard_files");
  config::config_item_t<bool> sync(provider, config::config_location_system,
                                   "tq.security.sync_clipbrd");
  config::config_item_t<bool> files(provider, config::config_location_system,
                                    "tq.security.clipboard.files");
  if (version.get() != 0) return;
  clipboard.set(sync.get() ? 1 : 0);
  clipboard_files.set(files.get() ? 1 : 0);
  version.set(1);
}

void migrate_update_version(config::config_provider_t* provider) {
  config::config_item_t<uint32_t> version(provider, config::config_location_system,
                                          "tq.security.update_version");
  config::config_item_t<uint32_t> type(provider, config::config_location_system,
                                       "tq.security.update_type");
  if (version.get() != 0) return;
  if (type.get() == 2) type.set(0);
  version.set(1);
}

}  // namespace

void config_host_t::migrate_settings(uint32_t flags, config::config_provider_t* provider,
                                     i_permission_profiles_t* profiles) {
  if ((flags & config_user_file) != 0) {
    if (config::config_layer_t* user = provider->find_layer(config::config_location_user)) {
      guarded("cursor option", [&] { migrate_cursor_option(*user); });
    }
    for (const int32_t location :
         {config::config_location_user, config::config_location_custom_defaults,
          config::config_location_custom_overrides}) {
      migrate_screen_frame_colour(provider, location);
    }
    if (config::config_layer_t* user = provider->find_layer(config::config_location_user)) {
      user->remove("tq.security.frontend_clipboard");
      user->remove("tq.security.frontend_clipboard_files");
      user->remove("tq.keyboard.show_keyboard");
    }
    migrate_online_status(provider);
  }
  if ((flags & (config_user_system_file | config_system_system_file)) != 0) {
    if ((flags & (config_user_service_file | config_system_service_file)) != 0 &&
        profiles != nullptr) {
      guarded("permission profiles", [&] { profiles->migrate_settings(); });
    }
    guarded("clipboard version", [&] { migrate_clipboard_version(provider); });
    guarded("update version", [&] { migrate_update_version(provider); });
    migrate_online_status(provider);
  }
}

void config_host_t::migrate_screen_frame_colour(config::config_provider_t* provider,
                                                int32_t location) {
  config::config_layer_t* layer = provider->find_layer(location);
  if (layer == nullptr) return;
  base::string_t text;
  base::color_t colour;
  if (!layer->get("tq.privacy.screen_frame.color", text) ||
      !base::color_t::try_parse(text, colour)) {
    return;
  }
  uint32_t opacity = 0;
  if (layer->get("tq.privacy.screen_frame.opacity", text) &&
      base::try_string_to_uint32(text, opacity) && opacity <= 255) {
    colour.set_alpha(static_cast<uint8_t>(opacity));
  }
  const base::string_t watched =
      base::string_t::format("#%02X%02X%02X%02X", colour.r, colour.g, colour.b, colour.a);
  if (layer->assign("tq.privacy.screen_frame.color.watched", watched)) {
    layer->remove("tq.privacy.screen_frame.color");
    layer->remove("tq.privacy.screen_frame.opacity");
  } else {
    logger().warning("Cannot store the screen frame colour at location %d", location);
  }
}

void config_host_t::migrate_online_status(config::config_provider_t* provider) {
  guarded("online status", [&] {
    config::config_item_t<uint32_t> remote_client(provider, config::config_location_user,
                                                  "tq.general.online_status.remote_client");
    config::config_item_t<bool> receive(provider, config::config_location_none,
                                        "tq.online_status.receive");
    if (remote_client.get() == 1000) {
      provider->set(config::config_location_user, remote_client.key(), receive.get() ? "1" : "0");
    }
  });
}

}  // namespace app
