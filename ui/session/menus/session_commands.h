#pragma once
// The session window's answers to its menus and toolbar, and the commands
// they give: each reaches the session through its link (nothing without a
// session) or the window's panel through its hooks, with the arguments and
// the care around the call the session needs (view mode with a new
// layout, the clipboard typed within a cap, modifiers released on the
// peer that were let go while another window had the keys). Main thread.

#include <QRect>
#include <QString>
#include <functional>
#include <optional>

#include "base/logging/logger.h"
#include "config/i18n/translation_source.h"
#include "ui/session/menus/menu_delegate.h"
#include "ui/session/menus/session_link.h"
#include "ui/session/toolbar/feature_availability.h"

namespace ui {

// The remote view's remembered modifier bits and the macOS virtual key
// code each is released with, in the order they are released.
struct modifier_release_t {
  std::uint32_t bit;
  std::uint16_t virtual_key;
};
inline constexpr modifier_release_t modifier_releases[] = {
    {0x01, 59},  // left control
    {0x02, 56},  // left shift
    {0x04, 60},  // right shift
    {0x08, 55},  // left command
    {0x10, 54},  // right command
    {0x20, 58},  // left option
    {0x40, 61},  // right option
};
// The program key of a macOS virtual key code; 0 when there is none.
std::uint16_t mac_key_to_key(std::uint16_t virtual_key);
// The virtual key codes to release: remembered but no longer held.
std::vector<std::uint16_t> modifiers_to_release(std::uint32_t remembered, std::uint32_t current);

// At most this many characters of the clipboard are typed.
inline constexpr int clipboard_type_limit = 256;

struct session_panel_hooks_t {
  // The window's panel and its feature answers' snapshot.
  std::function<bool()> has_panel;
  std::function<feature_inputs_t()> inputs;
  // Lays the drawing area out again (after a view mode).
  std::function<void()> relayout;
  // The drawing area in pixels (none: it has none) and its backing scale.
  std::function<std::optional<QRect>()> drawing_area;
  std::function<double()> backing_scale;
  // Dialogs of the panel.
  std::function<void()> show_elevation, show_switch_sides, show_restart, show_tcp_tunnel;
  // The display channels: the index of a channel id (-1 none), and the
  // channel at an index selected.
  std::function<int(std::int32_t)> channel_index;
  std::function<void(int)> select_channel;
  std::function<void()> show_chat, show_whiteboard, open_file_manager;
  // Shows the session's VPN view, its channel offered from then on.
  std::function<void()> open_vpn_view;
  // Ends the session (the window's disconnect with its comment flow).
  std::function<void()> disconnect;
  // The local clipboard's text.
  std::function<QString()> clipboard_text;
  // The modifier bits the keyboard holds now, and those the remote view
  // last sent (read and reset).
  std::function<std::uint32_t()> current_modifiers;
  std::function<std::uint32_t()> take_sent_modifiers;
  // The toolbar's waiting clipboard files are cancelled.
  std::function<void()> clipboard_files_cancelled;
};

class session_commands_t final : public i_menu_delegate_t {
 public:
  session_commands_t(i_session_link_t& link, app::i_ui_texts_t& texts, session_panel_hooks_t hooks);

  // Releases on the peer the modifiers let go of while the keys were
  // elsewhere; called whenever the remote view takes the keyboard.
  void clear_modifier_key_inputs_if_needed();
  void inject_key_up_with_virtual_key(std::uint16_t virtual_key);

  // i_menu_delegate_t.
  bool is_request_elevation_available() override;
  bool is_switch_side_available(QString& reason, bool& supported) override;
  bool is_screenshot_available() override;
  bool is_remote_restart_available(QString& reason, bool& supported) override;
  bool is_clipboard_available() override;
  bool can_tcp_tunnel(QString& reason) override;
  bool can_vpn() override;
  void request_elevation() override;
  void request_switch_sides() override;
  bool take_screenshot() override;
  void request_remote_restart() override;
  void show_tcp_tunnel_dialog() override;
  void show_vpn_dialog() override;
  void type_clipboard() override;
  int system_type() override;
  int keyboard_mode() override;
  bool has_android_keys() override;
  bool is_sas_available() override;
  void set_keyboard_mode(int mode) override;
  void send_sas() override;
  void inject_key_down(std::int64_t key) override;
  void inject_key_up(std::int64_t key) override;
  std::uint32_t view_mode() override;
  int quality_preset() override;
  bool quality_adaptive() override;
  bool can_lossless_image() override;
  bool lossless_image_enabled() override;
  int remote_cursor_mode() override;
  bool follow_remote_cursor() override;
  bool can_report_monitor_focus() override;
  bool follow_remote_focus() override;
  void set_view_mode(std::uint32_t mode) override;
  void adapt_viewport_dimension() override;
  void set_quality_preset(int preset) override;
  void set_quality_adaptive(bool on) override;
  void set_lossless_image_enabled(bool on) override;
  void set_remote_cursor_mode(int mode) override;
  void set_follow_remote_cursor(bool on) override;
  void set_follow_remote_focus(bool on) override;
  bool is_clipboard_split() override;
  menu_permission_t permission(int permission) override;
  void set_input_state(bool on) override;
  void set_clipboard_enabled(bool on) override;
  void set_clipboard_files_enabled(bool on) override;
  void set_audio_enabled(bool on) override;
  void set_block_state(bool on) override;
  void set_privacy_state(bool on) override;
  void set_lock_remote_account_enabled(bool on) override;
  bool is_file_manager_available(QString& reason) override;
  bool is_session_recording_available(QString& reason) override;
  bool is_whiteboard_available(QString& reason) override;
  bool is_session_recording_active() override;
  void show_chat_window() override;
  void toggle_session_recording() override;
  void show_whiteboard() override;
  void disconnect_session() override;
  void select_channel(int index) override;

 private:
  bool session() { return link_.has_session(); }
  bool panel() { return hooks_.has_panel && hooks_.has_panel(); }
  feature_availability_t features();
  static void run(const std::function<void()>& hook) {
    if (hook) hook();
  }

  base::logger_t logger_{"session_commands"};
  i_session_link_t& link_;
  app::i_ui_texts_t& texts_;
  session_panel_hooks_t hooks_;
};

}  // namespace ui
