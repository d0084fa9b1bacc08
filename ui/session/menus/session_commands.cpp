#include "ui/session/menus/session_commands.h"

#include <QList>
#include <cmath>

namespace ui {

namespace {

// The program keys of the macOS modifier keys.
struct mac_key_t {
  std::uint16_t virtual_key;
  std::uint16_t key;
};
constexpr mac_key_t mac_keys[] = {
    {59, 71},  // left control
    {56, 59},  // left shift
    {60, 70},  // right shift
    {55, 72},  // left command: left Windows
    {54, 76},  // right command: right Windows
    {58, 73},  // left option: left Alt
    {61, 75},  // right option: right Alt
    {62, 78},  // right control
};

app::key_event_t key_event(std::int64_t key, bool up) {
  app::key_event_t event;
  event.kind = app::key_event_t::op_key;
  event.key = static_cast<std::uint16_t>(key & 0xFFFF);
  event.flags = up ? app::key_event_t::flag_key_up : 0;
  return event;
}

}  // namespace

std::uint16_t mac_key_to_key(std::uint16_t virtual_key) {
  for (const mac_key_t& k : mac_keys) {
    if (k.virtual_key == virtual_key) return k.key;
  }
  return 0;
}

std::vector<std::uint16_t> modifiers_to_release(std::uint32_t remembered, std::uint32_t current) {
  std::vector<std::uint16_t> keys;
  for (const modifier_release_t& m : modifier_releases) {
    if ((remembered & m.bit) != 0 && (current & m.bit) == 0) keys.push_back(m.virtual_key);
  }
  return keys;
}

session_commands_t::session_commands_t(i_session_link_t& link, app::i_ui_texts_t& texts,
                                       session_panel_hooks_t hooks)
    : link_(link), texts_(texts), hooks_(std::move(hooks)) {}

feature_availability_t session_commands_t::features() {
  return feature_availability_t(hooks_.inputs ? hooks_.inputs() : feature_inputs_t{}, texts_);
}

void session_commands_t::clear_modifier_key_inputs_if_needed() {
  const std::uint32_t current = hooks_.current_modifiers ? hooks_.current_modifiers() : 0;
  const std::uint32_t remembered = hooks_.take_sent_modifiers ? hooks_.take_sent_modifiers() : 0;
  for (std::uint16_t key : modifiers_to_release(remembered, current)) {
    inject_key_up_with_virtual_key(key);
  }
}

void session_commands_t::inject_key_up_with_virtual_key(std::uint16_t virtual_key) {
  inject_key_up(mac_key_to_key(virtual_key));
}

// Availability: the feature answers over the window's snapshot.
bool session_commands_t::is_request_elevation_available() { return features().request_elevation(); }
bool session_commands_t::is_switch_side_available(QString&, bool& supported) {
  return features().switch_sides(&supported);
}
bool session_commands_t::is_screenshot_available() { return features().screenshot(); }
bool session_commands_t::is_remote_restart_available(QString& reason, bool& supported) {
  return features().remote_restart(&reason, &supported);
}
bool session_commands_t::is_clipboard_available() { return features().clipboard(); }
bool session_commands_t::can_tcp_tunnel(QString& reason) { return features().tcp_tunnel(&reason); }
bool session_commands_t::can_vpn() { return features().vpn(); }
int session_commands_t::system_type() { return features().system_type(); }
bool session_commands_t::has_android_keys() { return features().android_keys(); }
bool session_commands_t::is_sas_available() { return features().sas(); }
bool session_commands_t::can_lossless_image() { return features().lossless_image(); }
bool session_commands_t::can_report_monitor_focus() { return features().reports_monitor_focus(); }
bool session_commands_t::is_clipboard_split() { return features().clipboard_split(); }
menu_permission_t session_commands_t::permission(int number) {
  permission_flags_t flags;
  features().permission(static_cast<std::uint32_t>(number), flags);
  return {flags.supported, flags.allowed, flags.enabled};
}
bool session_commands_t::is_file_manager_available(QString& reason) {
  return features().file_manager(&reason);
}
bool session_commands_t::is_session_recording_available(QString&) {
  return features().session_recording();
}
bool session_commands_t::is_whiteboard_available(QString&) { return features().whiteboard(); }
bool session_commands_t::is_session_recording_active() {
  return features().session_recording_active();
}

// Requests.
void session_commands_t::request_elevation() {
  if (panel()) run(hooks_.show_elevation);
}
void session_commands_t::request_switch_sides() {
  if (panel()) run(hooks_.show_switch_sides);
}
void session_commands_t::request_remote_restart() {
  if (panel()) run(hooks_.show_restart);
}
bool session_commands_t::take_screenshot() {
  if (!session()) return false;
  logger_.info("A screenshot is asked for");
  return link_.take_screenshot();
}
void session_commands_t::show_tcp_tunnel_dialog() {
  if (session() && panel()) run(hooks_.show_tcp_tunnel);
}
void session_commands_t::show_vpn_dialog() {
  if (!session()) return;
  // The VPN view is channel -5 once it was opened.
  const int index = hooks_.channel_index ? hooks_.channel_index(-5) : -1;
  if (index >= 0) {
    if (hooks_.select_channel) hooks_.select_channel(index);
    return;
  }
  // A window shows the view, whose button starts the VPN.
  if (hooks_.open_vpn_view) {
    hooks_.open_vpn_view();
    return;
  }
  link_.open_vpn();
}
void session_commands_t::type_clipboard() {
  if (!session() || !hooks_.clipboard_text) return;
  // Counted in characters, so that a pair of surrogates is never split.
  const QList<uint> points = hooks_.clipboard_text().toUcs4();
  const auto count = std::min<qsizetype>(points.size(), clipboard_type_limit);
  if (count == 0) return;
  link_.type_text(QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), count));
}

// Keyboard.
int session_commands_t::keyboard_mode() {
  return session() ? static_cast<int>(link_.keyboard_mode()) : 0;
}
void session_commands_t::set_keyboard_mode(int mode) {
  if (session()) link_.set_keyboard_mode(static_cast<std::uint32_t>(mode));
}
void session_commands_t::send_sas() {
  if (!session()) return;
  logger_.info("The secure attention sequence goes to the peer");
  link_.send_sas();
}
void session_commands_t::inject_key_down(std::int64_t key) {
  if (session()) link_.send_key_event(key_event(key, false));
}
void session_commands_t::inject_key_up(std::int64_t key) {
  if (session()) link_.send_key_event(key_event(key, true));
}

// Image and view.
std::uint32_t session_commands_t::view_mode() {
  return panel() && session() && link_.has_remote_image() ? link_.view_mode() : 0;
}
int session_commands_t::quality_preset() {
  return session() ? static_cast<int>(link_.quality_preset()) : 1;
}
bool session_commands_t::quality_adaptive() { return session() && link_.quality_adaptive(); }
bool session_commands_t::lossless_image_enabled() { return session() && link_.lossless_enabled(); }
int session_commands_t::remote_cursor_mode() {
  return session() ? static_cast<int>(link_.remote_cursor_mode()) : 0;
}
bool session_commands_t::follow_remote_cursor() {
  return session() && link_.follow_remote_cursor();
}
bool session_commands_t::follow_remote_focus() { return session() && link_.follow_remote_focus(); }

void session_commands_t::set_view_mode(std::uint32_t mode) {
  if (!panel()) return;
  logger_.info("View mode %u", mode);
  // Without a remote image only the layout is done again.
  if (session() && link_.has_remote_image()) link_.set_view_mode(mode);
  run(hooks_.relayout);
}

void session_commands_t::adapt_viewport_dimension() {
  if (!panel() || !session() || !hooks_.drawing_area) return;
  const std::optional<QRect> area = hooks_.drawing_area();
  if (!area) return;
  double scale = hooks_.backing_scale ? hooks_.backing_scale() : 1.0;
  if (!(scale > 0.0)) scale = 1.0;
  const auto width = static_cast<std::uint32_t>(std::trunc(area->width() / scale));
  const auto height = static_cast<std::uint32_t>(std::trunc(area->height() / scale));
  link_.set_viewport_dimension(width, height);
}

void session_commands_t::set_quality_preset(int preset) {
  if (session()) link_.set_quality_preset(static_cast<std::uint32_t>(preset));
}
void session_commands_t::set_quality_adaptive(bool on) {
  if (session()) link_.set_quality_adaptive(on);
}
void session_commands_t::set_lossless_image_enabled(bool on) {
  if (session()) link_.set_lossless_enabled(on);
}
void session_commands_t::set_remote_cursor_mode(int mode) {
  if (session()) link_.set_remote_cursor_mode(static_cast<std::uint32_t>(mode));
}
void session_commands_t::set_follow_remote_cursor(bool on) {
  if (session()) link_.set_follow_remote_cursor(on);
}
void session_commands_t::set_follow_remote_focus(bool on) {
  if (session()) link_.set_follow_remote_focus(on);
}

// Permissions.
void session_commands_t::set_input_state(bool on) {
  if (session()) link_.set_input_enabled(on);
}
void session_commands_t::set_clipboard_enabled(bool on) {
  if (!session()) return;
  link_.set_clipboard_enabled(on);
  if (!on) run(hooks_.clipboard_files_cancelled);
}
void session_commands_t::set_clipboard_files_enabled(bool on) {
  if (!session()) return;
  link_.set_clipboard_files_enabled(on);
  if (!on) run(hooks_.clipboard_files_cancelled);
}
void session_commands_t::set_audio_enabled(bool on) {
  if (session()) link_.set_audio_enabled(on);
}
void session_commands_t::set_block_state(bool on) {
  if (session()) link_.set_block_input(on);
}
void session_commands_t::set_privacy_state(bool on) {
  if (session()) link_.set_privacy(on);
}
void session_commands_t::set_lock_remote_account_enabled(bool on) {
  if (session()) link_.set_lock_remote_account(on);
}

// File menu's session part.
void session_commands_t::show_chat_window() {
  if (panel()) run(hooks_.show_chat);
}
void session_commands_t::toggle_session_recording() {
  if (!session()) return;
  if (is_session_recording_active()) {
    link_.stop_recording();
  } else {
    link_.start_recording();
  }
}
void session_commands_t::show_whiteboard() {
  if (panel()) run(hooks_.show_whiteboard);
}
void session_commands_t::disconnect_session() {
  if (session()) run(hooks_.disconnect);
}
void session_commands_t::select_channel(int index) {
  if (session() && hooks_.select_channel) hooks_.select_channel(index);
}

}  // namespace ui
