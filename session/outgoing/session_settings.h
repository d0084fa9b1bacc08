#pragma once
// The settings the user changes during an outgoing session: each kept in a
// member, the remote image or the panel, sent to the peer as a session
// option and remembered per peer. `apply_peer_settings` loads them when the
// session starts.

#include <cstdint>
#include <functional>
#include <mutex>

#include "base/logging/logger.h"
#include "base/net/ip_address.h"
#include "channels/clipboard/clipboard_monitor.h"
#include "config/store/config_provider.h"
#include "session/outgoing/peer_settings.h"
#include "session/outgoing/session_facts.h"
#include "session/outgoing/session_view.h"

namespace app {

// One per-peer setting: its key in the per-peer store and its global key.
struct peer_setting_key_t {
  const char* session_key;
  const char* global_key;
};

namespace setting_keys {
inline constexpr peer_setting_key_t kbd_mode{"tq.session.kbd_mode", "tq.input.kbd_mode"};
inline constexpr peer_setting_key_t suppress_keys{"tq.session.suppress_keys",
                                                  "tq.image.suppress_keys"};
inline constexpr peer_setting_key_t vpn_auto_config{"tq.session.vpn_auto_config",
                                                    "tq.vpn.auto_config"};
inline constexpr peer_setting_key_t vpn_start_ip{"tq.session.vpn_start_ip", "tq.vpn.start_ip"};
inline constexpr peer_setting_key_t vpn_client_ip{"tq.session.vpn_client_ip", "tq.vpn.client_ip"};
inline constexpr peer_setting_key_t vpn_server_ip{"tq.session.vpn_server_ip", "tq.vpn.server_ip"};
inline constexpr peer_setting_key_t vpn_default_netmask{"tq.session.vpn_default_netmask",
                                                        "tq.vpn.default_netmask"};
inline constexpr peer_setting_key_t quality_preset{"tq.session.quality_preset",
                                                   "tq.image.quality_preset"};
inline constexpr peer_setting_key_t quality_adaptive{"tq.session.quality_adaptive",
                                                     "tq.image.quality_adaptive"};
inline constexpr peer_setting_key_t quality_lossless{"tq.session.quality_lossless",
                                                     "tq.image.quality_lossless"};
inline constexpr peer_setting_key_t audio_playback{"tq.session.audio.playback",
                                                   "tq.audio.playback_mode"};
inline constexpr peer_setting_key_t sync_clipboard{"tq.session.sync_clipbrd",
                                                   "tq.security.frontend_clipboard"};
inline constexpr peer_setting_key_t sync_clipboard_files{"tq.session.sync_clipbrd_files",
                                                         "tq.security.frontend_clipboard_files"};
inline constexpr const char* privacy_feature = "tq.session.privacy_feature";
inline constexpr peer_setting_key_t auto_keyboard{"tq.session.auto_keyboard",
                                                  "tq.image.auto_keyboard"};
inline constexpr peer_setting_key_t cursor_option{"tq.session.show_remote_cursor_option",
                                                  "tq.image.show_remote_cursor_option"};
inline constexpr peer_setting_key_t follow_cursor{"tq.session.follow_remote_cursor",
                                                  "tq.image.follow_remote_cursor"};
inline constexpr peer_setting_key_t follow_focus{"tq.session.follow_remote_focus",
                                                 "tq.image.follow_remote_focus"};
inline constexpr peer_setting_key_t show_keyboard{"tq.session.show_keyboard",
                                                  "tq.keyboard.show_keyboard"};
inline constexpr peer_setting_key_t touch_mode{"tq.session.touch_mode", "tq.input.touch_mode"};
inline constexpr peer_setting_key_t move_size_helper{"tq.session.move_size_hlp",
                                                     "tq.image.move_size_hlp"};
inline constexpr peer_setting_key_t view_mode{"tq.session.viewmode", "tq.image.viewmode"};
inline constexpr peer_setting_key_t lock_remote_account{"tq.session.lock_remote_account",
                                                        "tq.security.sess.lock_remote_account"};
inline constexpr peer_setting_key_t encoding_mode{"tq.session.encoding_mode",
                                                  "tq.image.encoding_mode"};
inline constexpr peer_setting_key_t night_mode{"tq.session.night_mode", "tq.image.night_mode"};
inline constexpr peer_setting_key_t auto_mouse_capture{"tq.session.auto_mouse_capture",
                                                       "tq.input.auto_mouse_capture"};
inline constexpr peer_setting_key_t remote_sort_order{"tq.session.remote_file_sort_order",
                                                      "tq.files.remote_file_sort_order"};
inline constexpr peer_setting_key_t local_sort_order{"tq.session.local_file_sort_order",
                                                     "tq.files.local_file_sort_order"};
inline constexpr peer_setting_key_t remote_start_path{"tq.session.remote_browser_start_path",
                                                      "tq.files.remote_browser_start_path"};
inline constexpr peer_setting_key_t local_start_path{"tq.session.local_browser_start_path",
                                                     "tq.files.local_browser_start_path"};
}  // namespace setting_keys

// The remote image's view modes and the stored numbering, one table both
// ways (0-0, 1-2, 2-1, 3-3). Stored: a mode above 3 goes as 1; loaded: a
// stored value above 3 gives mode 2.
std::uint32_t stored_view_mode(std::uint32_t image_mode);
std::uint32_t image_view_mode(std::uint32_t stored);

// File-manager sort orders: the column in bits 0-3, descending in bit 5.
struct sort_order_t {
  std::uint32_t column = 0;
  bool descending = false;
  bool operator==(const sort_order_t&) const = default;
};
std::uint32_t pack_sort_order(const sort_order_t& order);
sort_order_t unpack_sort_order(std::uint32_t value);

// The monitor-switch time-out settings; each is a count of milliseconds,
// and a text that does not convert gives the built-in value.
inline constexpr const char* monitor_switch_timeout_keys[3] = {
    "tq.session.timeout.monitor_switch", "tq.session.timeout.monitor_switch.after_mouse",
    "tq.session.timeout.monitor_switch.after_focus"};
monitor_switch_timeouts_t read_monitor_switch_timeouts(config::config_provider_t* provider);

class session_settings_t {
 public:
  // None is owned. `clipboard` holds the process's sync mode (null: the
  // session has none and tells the service); `clipboard_channel` creates
  // (true) or releases (false) the session's clipboard channel.
  session_settings_t(config::config_provider_t* provider, std::uint32_t peer,
                     const session_facts_t& facts, session_permissions_t& permissions,
                     session_sender_t& sender, session_view_t& view, i_usage_events_t* usage,
                     clipboard_monitor_t* clipboard,
                     std::function<void(bool)> clipboard_channel = {});

  peer_settings_t& store() { return store_; }

  // Keyboard.
  std::uint32_t keyboard_mode() const { return keyboard_mode_; }
  void set_keyboard_mode(std::uint32_t mode, std::int32_t peer_layout);
  bool suppress_keys();
  void set_suppress_keys(bool on);
  bool auto_keyboard() const { return auto_keyboard_; }
  void set_auto_keyboard(bool on);
  void set_show_keyboard(bool on);

  // VPN addresses: stored only.
  bool vpn_auto_config();
  base::ip_address_t vpn_start_ip();
  base::ip_address_t vpn_client_ip();
  base::ip_address_t vpn_server_ip();
  base::ip_address_t vpn_default_netmask();
  void set_vpn_auto_config(bool on);
  void set_vpn_start_ip(const base::ip_address_t& address);
  void set_vpn_client_ip(const base::ip_address_t& address);
  void set_vpn_server_ip(const base::ip_address_t& address);
  void set_vpn_default_netmask(const base::ip_address_t& address);

  // Quality.
  std::uint32_t quality_preset() const { return quality_preset_; }
  void set_quality_preset(std::uint32_t preset);
  bool quality_adaptive_supported();
  bool quality_adaptive();
  void set_quality_adaptive(bool on);
  bool lossless() const { return lossless_reported_; }
  bool lossless_wanted() const { return lossless_wanted_; }
  bool lossless_available() const;
  void set_lossless(bool on);
  void apply_quality(bool force);
  // The peer reported its lossless state.
  void set_lossless_reported(bool on) { lossless_reported_ = on; }

  // Audio, clipboard, permissions.
  bool audio_wanted() const { return audio_wanted_; }
  void set_audio_enabled(bool on);
  void set_clipboard_enabled(bool on);
  void set_clipboard_files_enabled(bool on);
  void reevaluate_clipboard_channel();
  // The session opened the channel itself (at its start).
  void clipboard_channel_opened() { clipboard_channel_open_ = true; }
  // Input (0) and block input (3) are the actions' own; given here they
  // are passed to `other_permission`.
  void set_permission_enabled(permission_t permission, bool on);
  void set_privacy(bool on);
  void set_lock_remote_account(bool on);
  std::function<void(permission_t, bool)> other_permission;

  // Remote cursor.
  std::uint32_t cursor_option();
  bool remote_cursor_shown() { return cursor_option() == 1 || cursor_option() == 2; }
  void set_cursor_option(std::uint32_t option);
  bool follow_remote_cursor();
  void set_follow_remote_cursor(bool on);
  void apply_cursor_option(std::uint32_t option);
  void apply_following(bool on);

  // Pointer and view.
  std::uint32_t touch_mode();
  void set_touch_mode(std::uint32_t mode);
  bool move_size_helper();
  void set_move_size_helper(bool on);
  void apply_move_size_helper(bool on);
  std::uint32_t image_view_mode();
  void set_image_view_mode(std::uint32_t mode);
  bool follow_remote_focus();
  void set_follow_remote_focus(std::uint32_t value);
  bool auto_mouse_capture() const { return auto_mouse_capture_; }

  // Encoding mode and night mode.
  std::uint32_t encoding_mode() const { return encoding_mode_; }
  bool video_mode_available() const;
  void set_encoding_mode(std::uint32_t mode);
  bool night_mode();
  void set_night_mode(bool on);

  // The file manager's sort orders and start paths.
  sort_order_t sort_order(bool remote);
  void set_sort_order(bool remote, const sort_order_t& order);
  base::string_t start_path(bool remote);
  void set_start_path(bool remote, const base::string_t& path);

  // The monitor-switch time-outs as the settings hold them now, to the
  // remote image.
  void apply_monitor_switch_timeouts();

  // Loads the peer's settings at session start (after the remote image
  // exists).
  void apply_peer_settings();

 private:
  bool has_image() { return view_.image != nullptr; }

  base::logger_t logger_{"session_settings"};
  config::config_provider_t* provider_;
  const session_facts_t& facts_;
  session_permissions_t& permissions_;
  session_sender_t& sender_;
  session_view_t& view_;
  i_usage_events_t* usage_;
  clipboard_monitor_t* clipboard_;
  std::function<void(bool)> clipboard_channel_;
  peer_settings_t store_;

  std::uint32_t keyboard_mode_ = 0;
  std::uint32_t quality_preset_ = 0;
  bool adaptive_ = false;
  bool lossless_reported_ = false;
  bool lossless_wanted_ = false;
  std::uint32_t encoding_mode_ = 0;
  bool auto_keyboard_ = false;
  bool auto_mouse_capture_ = false;
  bool audio_wanted_ = false;
  bool night_mode_ = false;
  bool clipboard_channel_open_ = false;
  std::mutex touch_lock_;
  std::uint32_t touch_mode_ = 0;
};

}  // namespace app
