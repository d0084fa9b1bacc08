#pragma once
// The feature switches of a customised build in one object: every window,
// menu and settings page asks it before it shows a feature, instead of
// reading the keys itself. A key that is missing or does not read as a
// bool switches its feature off. The customer's logo comes from the
// custom-build block's "custom_logo" section, in any format Qt reads.

#include <QImage>
#include <array>
#include <cstddef>
#include <string_view>

#include "config/store/config_provider.h"

namespace ui {

enum class client_feature_t : std::size_t {
  incoming_connections,  // tq.features.accept
  outgoing_connections,  // tq.features.connect
  session_recording,
  session_playback,
  vpn,
  wol,
  file_manager,
  tcp_tunnel,
  address_book,
  user_account,
  motd,
  screen_frame,
  support_queue,
  install,
  change_settings,  // tq.ui.cfg_enabled
  security_settings,
  settings_display,
  settings_audio,
  settings_general,
  settings_access,
  settings_privacy,
  settings_identity,
  settings_connection,
  settings_recording,
  settings_wol,
  settings_vpn,
  update_status_tile,
  count_,
};
inline constexpr std::size_t client_feature_count =
    static_cast<std::size_t>(client_feature_t::count_);

// The key that switches `feature`.
const char* client_feature_key(client_feature_t feature);

class client_config_t {
 public:
  // Reads the switches from `provider` (not owned, may be null: every
  // switch off) and the logo from the process's custom-build block.
  explicit client_config_t(config::config_provider_t* provider);
  // The same with the logo's bytes given (empty: no logo).
  client_config_t(config::config_provider_t* provider, std::string_view logo_bytes);

  // Reads the switches again; the logo stays as it was loaded.
  void reload();

  bool allows(client_feature_t feature) const {
    return switches_[static_cast<std::size_t>(feature)];
  }
  bool has_custom_logo() const { return !logo_.isNull(); }
  // The powered-by line shows exactly with a customer logo.
  bool shows_powered_by() const { return has_custom_logo(); }
  // Null without a logo.
  const QImage& custom_logo() const { return logo_; }

 private:
  config::config_provider_t* provider_;
  std::array<bool, client_feature_count> switches_{};
  QImage logo_;
};

// The image in `bytes`, null when they are empty or no image Qt can read.
QImage read_logo_image(std::string_view bytes);

}  // namespace ui
