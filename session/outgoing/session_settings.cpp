#include "session/outgoing/session_settings.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "app/settings/setting_value.h"
#include "base/strings/text_number.h"
#include "config/store/config_item.h"
#include "protocol/session/action_packets.h"

namespace app {

namespace {

namespace keys = setting_keys;

constexpr std::uint64_t lossless_memory = 0xC0000000ull;

}  // namespace

std::uint32_t stored_view_mode(std::uint32_t image_mode) {
  static constexpr std::uint32_t table[] = {0, 2, 1, 3};
  return image_mode > 3 ? 1 : table[image_mode];
}

std::uint32_t image_view_mode(std::uint32_t stored) {
  static constexpr std::uint32_t table[] = {0, 2, 1, 3};
  return stored > 3 ? 2 : table[stored];
}

std::uint32_t pack_sort_order(const sort_order_t& order) {
  return (order.column & 0xF) | (order.descending ? 1u << 5 : 0u);
}

sort_order_t unpack_sort_order(std::uint32_t value) {
  return sort_order_t{value & 0xF, ((value >> 5) & 1) != 0};
}

session_settings_t::session_settings_t(config::config_provider_t* provider, std::uint32_t peer,
                                       const session_facts_t& facts,
                                       session_permissions_t& permissions, session_sender_t& sender,
                                       session_view_t& view, i_usage_events_t* usage,
                                       clipboard_monitor_t* clipboard,
                                       std::function<void(bool)> clipboard_channel)
    : provider_(provider),
      facts_(facts),
      permissions_(permissions),
      sender_(sender),
      view_(view),
      usage_(usage),
      clipboard_(clipboard),
      clipboard_channel_(std::move(clipboard_channel)),
      store_(provider, peer) {}

// Keyboard.

void session_settings_t::set_keyboard_mode(std::uint32_t mode, std::int32_t peer_layout) {
  keyboard_mode_ = facts_.has("keyboard2") && facts_.has("keyboard_unicode") ? mode : 0;
  store_.store_number(keys::kbd_mode.session_key, keyboard_mode_);
  if (view_.panel != nullptr) view_.panel->check_string_compose(peer_layout);
}

bool session_settings_t::suppress_keys() {
  return store_.read_bool(keys::suppress_keys.global_key, keys::suppress_keys.session_key);
}

void session_settings_t::set_suppress_keys(bool on) {
  if (store_.remembering()) {
    store_.store_bool(keys::suppress_keys.session_key, on);
  } else {
    provider_->set(config::config_location_user, keys::suppress_keys.global_key,
                   on ? "true" : "false");
  }
  if (view_.panel != nullptr) view_.panel->set_key_suppression(on);
}

void session_settings_t::set_auto_keyboard(bool on) {
  auto_keyboard_ = on;
  store_.store_bool(keys::auto_keyboard.session_key, on);
}

void session_settings_t::set_show_keyboard(bool on) {
  store_.store_bool(keys::show_keyboard.session_key, on);
  if (view_.panel != nullptr) view_.panel->show_keyboard(on);
}

// VPN addresses.

bool session_settings_t::vpn_auto_config() {
  return store_.read_bool(keys::vpn_auto_config.global_key, keys::vpn_auto_config.session_key);
}
base::ip_address_t session_settings_t::vpn_start_ip() {
  return store_.read_address(keys::vpn_start_ip.global_key, keys::vpn_start_ip.session_key);
}
base::ip_address_t session_settings_t::vpn_client_ip() {
  return store_.read_address(keys::vpn_client_ip.global_key, keys::vpn_client_ip.session_key);
}
base::ip_address_t session_settings_t::vpn_server_ip() {
  return store_.read_address(keys::vpn_server_ip.global_key, keys::vpn_server_ip.session_key);
}
base::ip_address_t session_settings_t::vpn_default_netmask() {
  return store_.read_address(keys::vpn_default_netmask.global_key,
                             keys::vpn_default_netmask.session_key);
}
void session_settings_t::set_vpn_auto_config(bool on) {
  store_.store_bool(keys::vpn_auto_config.session_key, on);
}
void session_settings_t::set_vpn_start_ip(const base::ip_address_t& address) {
  store_.store_address(keys::vpn_start_ip.session_key, address);
}
void session_settings_t::set_vpn_client_ip(const base::ip_address_t& address) {
  store_.store_address(keys::vpn_client_ip.session_key, address);
}
void session_settings_t::set_vpn_server_ip(const base::ip_address_t& address) {
  store_.store_address(keys::vpn_server_ip.session_key, address);
}
void session_settings_t::set_vpn_default_netmask(const base::ip_address_t& address) {
  store_.store_address(keys::vpn_default_netmask.session_key, address);
}

// Quality.

void session_settings_t::set_quality_preset(std::uint32_t preset) {
  quality_preset_ = preset;
  store_.store_number(keys::quality_preset.session_key, preset);
  apply_quality(false);
}

bool session_settings_t::quality_adaptive_supported() {
  return config::read_bool_setting(provider_, "tq.features.quality_adaptive", false) &&
         facts_.has("quality_adaptive");
}

bool session_settings_t::quality_adaptive() { return quality_adaptive_supported() && adaptive_; }

void session_settings_t::set_quality_adaptive(bool on) {
  if (!quality_adaptive_supported()) return;
  adaptive_ = on;
  store_.store_bool(keys::quality_adaptive.session_key, on);
  apply_quality(false);
}

bool session_settings_t::lossless_available() const {
  if (!facts_.running_without_dialog() || !facts_.has("lossless_codec")) return false;
  return facts_.physical_memory == 0 || facts_.physical_memory >= lossless_memory;
}

void session_settings_t::set_lossless(bool on) {
  if (on && !lossless_available()) {
    logger_.error("lossless image asked for but not available");
    return;
  }
  logger_.info("lossless image %s", on ? "on" : "off");
  lossless_reported_ = on;
  lossless_wanted_ = on;
  store_.store_bool(keys::quality_lossless.session_key, on);
  apply_quality(false);
}

void session_settings_t::apply_quality(bool force) {
  if (facts_.playback) return;
  if (lossless_reported_ && encoding_mode_ == 1) set_lossless(false);
  if (quality_adaptive()) {
    if (force) {
      sender_.option(1, 7);
      sender_.option(8, 20);
    }
    if (lossless_available()) sender_.option(19, lossless_reported_ ? 1 : 0);
    if (quality_preset_ <= 2) sender_.option(7, quality_preset_ + 1);
    return;
  }
  sender_.option(7, 0);
  if (lossless_reported_) {
    sender_.option(19, 1);
  } else if (lossless_available()) {
    sender_.option(19, 0);
  }
  switch (quality_preset_) {
    case 2:
      sender_.option(1, 4);
      sender_.option(8, encoding_mode_ != 0 ? 10 : 0);
      break;
    case 1:
      sender_.option(1, 7);
      sender_.option(8, 20);
      break;
    case 0:
      sender_.option(1, 9);
      sender_.option(8, 45);
      break;
    default:
      break;
  }
}

// Audio, clipboard, permissions.

void session_settings_t::set_audio_enabled(bool on) {
  if (facts_.playback) return;
  if (usage_ != nullptr) usage_->report(3, 1, "audio", on ? "enabled=1" : "enabled=0", true);
  store_.store_number(keys::audio_playback.session_key, on ? 1 : 0);
  sender_.option(2, on ? 1 : 0);
  permissions_.set_enabled(permission_audio, on);
}

void session_settings_t::set_clipboard_enabled(bool on) {
  if (facts_.playback) return;
  const bool split = facts_.has("clipboard_split");
  permissions_.set_enabled(permission_clipboard, on);
  const bool active = permissions_.get(permission_clipboard).is_active();
  if (clipboard_ != nullptr) {
    clipboard_sync_mode_t mode = clipboard_->sync_mode();
    mode = active ? (mode | clipboard_sync_text) : (mode & ~clipboard_sync_text);
    if (!split) mode = active ? (mode | clipboard_sync_files) : (mode & ~clipboard_sync_files);
    clipboard_->set_sync_mode(mode);
  }
  store_.store_bool(keys::sync_clipboard.session_key, on);
  if (!split) set_clipboard_files_enabled(on);
  reevaluate_clipboard_channel();
  sender_.option(split ? 22 : 3, on ? 1 : 0);
}

void session_settings_t::set_clipboard_files_enabled(bool on) {
  if (facts_.playback) return;
  const bool split = facts_.has("clipboard_split");
  permissions_.set_enabled(permission_clipboard_files, on);
  if (clipboard_ != nullptr) {
    const bool active =
        permissions_.get(split ? permission_clipboard_files : permission_clipboard).is_active();
    const clipboard_sync_mode_t mode = clipboard_->sync_mode();
    clipboard_->set_sync_mode(active ? (mode | clipboard_sync_files)
                                     : (mode & ~clipboard_sync_files));
  }
  store_.store_bool(keys::sync_clipboard_files.session_key, on);
  reevaluate_clipboard_channel();
  sender_.option(21, on ? 1 : 0);
}

void session_settings_t::reevaluate_clipboard_channel() {
  if (clipboard_ == nullptr) {
    const bool text = permissions_.get(permission_clipboard).is_active();
    const bool files =
        permissions_.get(permission_clipboard_files).is_active() || !facts_.has("clipboard_split");
    session_action_packet_t packet(session_action_packet_t::kind_clipboard_sync);
    packet.flags = session_action_packet_t::clipboard_flags(text, files);
    logger_.info("clipboard state %u to the service", packet.flags);
    sender_.to_service(packet);
    return;
  }
  const bool wanted =
      store_.read_bool(keys::sync_clipboard.global_key, keys::sync_clipboard.session_key);
  {
    std::lock_guard<std::recursive_mutex> guard(view_.component_lock);
    if (wanted == clipboard_channel_open_) return;
    logger_.info("clipboard channel %s", wanted ? "opened" : "closed");
    clipboard_channel_open_ = wanted;
  }
  // The session's channel has a lock of its own, taken before this one
  // elsewhere.
  if (clipboard_channel_) clipboard_channel_(wanted);
}

void session_settings_t::set_permission_enabled(permission_t permission, bool on) {
  if (facts_.playback) return;
  switch (permission) {
    case permission_input:
    case permission_block_input:
      if (other_permission) other_permission(permission, on);
      break;
    case permission_audio:
      set_audio_enabled(on);
      break;
    case permission_clipboard:
      set_clipboard_enabled(on);
      break;
    case permission_lock_desk:
      set_lock_remote_account(on);
      break;
    case permission_privacy_feature:
      set_privacy(on);
      break;
    default:
      break;
  }
}

void session_settings_t::set_privacy(bool on) {
  if (facts_.playback) return;
  store_.store_bool(keys::privacy_feature, on);
  logger_.info("privacy %s", on ? "enable" : "disable");
  sender_.option(17, on ? 1 : 0);
  permissions_.set_enabled(permission_privacy_feature, on);
}

void session_settings_t::set_lock_remote_account(bool on) {
  if (facts_.playback) return;
  permissions_.set_enabled(permission_lock_desk, on);
  store_.store_bool(keys::lock_remote_account.session_key, on);
  logger_.info("remote account: %s", on ? "lock" : "not lock");
  if (permissions_.get(permission_lock_desk).is_allowed()) sender_.option(16, on ? 1 : 0);
}

// Remote cursor.

std::uint32_t session_settings_t::cursor_option() {
  std::lock_guard<std::recursive_mutex> guard(view_.component_lock);
  return has_image() ? view_.image->cursor_option() : 0;
}

void session_settings_t::set_cursor_option(std::uint32_t option) {
  store_.store_number(keys::cursor_option.session_key, option);
  apply_cursor_option(option);
  store_.store_bool(keys::follow_cursor.session_key, follow_remote_cursor());
}

bool session_settings_t::follow_remote_cursor() {
  std::lock_guard<std::recursive_mutex> guard(view_.component_lock);
  return has_image() && view_.image->follow_cursor();
}

void session_settings_t::set_follow_remote_cursor(bool on) {
  store_.store_bool(keys::follow_cursor.session_key, on);
  apply_following(on);
  store_.store_number(keys::cursor_option.session_key, cursor_option());
}

void session_settings_t::apply_cursor_option(std::uint32_t option) {
  bool given = false;
  {
    std::lock_guard<std::recursive_mutex> guard(view_.component_lock);
    if (has_image()) {
      if (option == 0) apply_following(false);
      view_.image->set_cursor_option(option);
      given = true;
    }
  }
  if (given) sender_.option(6, option);
}

void session_settings_t::apply_following(bool on) {
  // Following needs a visible cursor.
  if (on && cursor_option() == 0) apply_cursor_option(2);
  std::lock_guard<std::recursive_mutex> guard(view_.component_lock);
  if (!has_image()) return;
  if (usage_ != nullptr) {
    usage_->report(3, 1, "follow_rem_mouse", on ? "state=enabled" : "state=disabled", false);
  }
  view_.image->set_follow_cursor(on);
}

// Pointer and view.

std::uint32_t session_settings_t::touch_mode() {
  std::lock_guard<std::mutex> guard(touch_lock_);
  return touch_mode_;
}

void session_settings_t::set_touch_mode(std::uint32_t mode) {
  store_.store_number(keys::touch_mode.session_key, mode);
  std::lock_guard<std::mutex> guard(touch_lock_);
  touch_mode_ = mode;
}

bool session_settings_t::move_size_helper() {
  std::lock_guard<std::recursive_mutex> guard(view_.component_lock);
  return has_image() && view_.image->move_size_helper();
}

void session_settings_t::set_move_size_helper(bool on) {
  store_.store_bool(keys::move_size_helper.session_key, on);
  apply_move_size_helper(on);
}

void session_settings_t::apply_move_size_helper(bool on) {
  bool given = false;
  {
    std::lock_guard<std::recursive_mutex> guard(view_.component_lock);
    if (has_image()) {
      view_.image->set_move_size_helper(on);
      given = true;
    }
  }
  if (given) sender_.option(4, on ? 1 : 0);
}

std::uint32_t session_settings_t::image_view_mode() {
  std::lock_guard<std::recursive_mutex> guard(view_.component_lock);
  return has_image() ? view_.image->view_mode() : 0;
}

void session_settings_t::set_image_view_mode(std::uint32_t mode) {
  {
    std::lock_guard<std::recursive_mutex> guard(view_.component_lock);
    if (has_image()) view_.image->set_view_mode(mode);
  }
  store_.store_number(keys::view_mode.session_key, stored_view_mode(mode));
}

bool session_settings_t::follow_remote_focus() {
  std::lock_guard<std::recursive_mutex> guard(view_.component_lock);
  return has_image() && view_.image->follow_focus();
}

void session_settings_t::set_follow_remote_focus(std::uint32_t value) {
  store_.store_number(keys::follow_focus.session_key, value);
  std::lock_guard<std::recursive_mutex> guard(view_.component_lock);
  if (has_image()) view_.image->set_follow_focus(value == 1);
}

// Encoding mode and night mode.

bool session_settings_t::video_mode_available() const {
  return facts_.running() && facts_.has("video_mode");
}

void session_settings_t::set_encoding_mode(std::uint32_t mode) {
  if (mode == 1) {
    if (!video_mode_available()) return;
    if (lossless_reported_) set_lossless(false);
  }
  encoding_mode_ = mode;
  sender_.option_even_in_playback(24, mode);
  store_.store_signed(keys::encoding_mode.session_key, static_cast<std::int32_t>(mode));
}

bool session_settings_t::night_mode() {
  night_mode_ =
      night_mode_ || store_.read_bool(keys::night_mode.global_key, keys::night_mode.session_key);
  return night_mode_;
}

void session_settings_t::set_night_mode(bool on) {
  night_mode_ = on;
  store_.store_bool(keys::night_mode.session_key, on);
  std::lock_guard<std::recursive_mutex> guard(view_.component_lock);
  if (has_image()) view_.image->set_night_mode(on);
}

// File manager.

sort_order_t session_settings_t::sort_order(bool remote) {
  const peer_setting_key_t& key = remote ? keys::remote_sort_order : keys::local_sort_order;
  return unpack_sort_order(store_.read_number(key.global_key, key.session_key));
}

void session_settings_t::set_sort_order(bool remote, const sort_order_t& order) {
  const peer_setting_key_t& key = remote ? keys::remote_sort_order : keys::local_sort_order;
  store_.store_number(key.session_key, pack_sort_order(order));
}

base::string_t session_settings_t::start_path(bool remote) {
  const peer_setting_key_t& key = remote ? keys::remote_start_path : keys::local_start_path;
  return store_.read_text(key.global_key, key.session_key);
}

void session_settings_t::set_start_path(bool remote, const base::string_t& path) {
  const peer_setting_key_t& key = remote ? keys::remote_start_path : keys::local_start_path;
  store_.store_text(key.session_key, path);
}

// Session start.

void session_settings_t::apply_peer_settings() {
  const auto number = [&](const peer_setting_key_t& key) {
    return store_.read_number(key.global_key, key.session_key);
  };
  const auto flag = [&](const peer_setting_key_t& key) {
    return store_.read_bool(key.global_key, key.session_key);
  };
  apply_cursor_option(number(keys::cursor_option));
  apply_following(flag(keys::follow_cursor));
  apply_move_size_helper(flag(keys::move_size_helper));
  if (quality_adaptive_supported()) adaptive_ = flag(keys::quality_adaptive);
  quality_preset_ = number(keys::quality_preset);
  lossless_wanted_ = flag(keys::quality_lossless);
  auto_keyboard_ = flag(keys::auto_keyboard);
  keyboard_mode_ = number(keys::kbd_mode);
  encoding_mode_ = number(keys::encoding_mode);
  auto_mouse_capture_ = flag(keys::auto_mouse_capture);
  audio_wanted_ = number(keys::audio_playback) != 0;
  {
    std::lock_guard<std::recursive_mutex> guard(view_.component_lock);
    if (has_image()) {
      const std::uint32_t stored = number(keys::view_mode);
      view_.image->set_view_mode(app::image_view_mode(stored));
      logger_.info("starts in view mode %u (setting %u)", view_.image->view_mode(), stored);
      view_.image->set_follow_focus(number(keys::follow_focus) == 1);
    }
  }
  std::uint32_t touch = number(keys::touch_mode);
  if (config::read_bool_setting(provider_, "tq.input.auto_touch_to_touch_mode", false) &&
      facts_.has("motion_input") && !store_.has_stored_value(keys::touch_mode.session_key)) {
    touch = 0;
  }
  set_touch_mode(touch);
  set_follow_remote_focus(follow_remote_focus() ? 1 : 0);
  apply_monitor_switch_timeouts();
}

void session_settings_t::apply_monitor_switch_timeouts() {
  const monitor_switch_timeouts_t timeouts = read_monitor_switch_timeouts(provider_);
  std::lock_guard<std::recursive_mutex> guard(view_.component_lock);
  if (has_image()) view_.image->set_monitor_switch_timeouts(timeouts);
}

monitor_switch_timeouts_t read_monitor_switch_timeouts(config::config_provider_t* provider) {
  // The built-in values, for a text that does not convert.
  static constexpr std::uint64_t builtin_ms[3] = {750, 5000, 3000};
  std::chrono::milliseconds value[3];
  for (int i = 0; i < 3; ++i) {
    const std::uint64_t ms =
        setting_or<std::uint64_t>(provider, monitor_switch_timeout_keys[i], builtin_ms[i]);
    // Beyond the duration's range means never switching.
    value[i] = std::chrono::milliseconds(
        static_cast<std::int64_t>(std::min<std::uint64_t>(ms, INT64_MAX)));
  }
  return {value[0], value[1], value[2]};
}

}  // namespace app
