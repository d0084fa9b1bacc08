#pragma once
// What the session menus ask of the session the active window shows, and
// the commands they give it. The window's session commands answer; a menu
// without one reads every answer as false or 0.

#include <QString>
#include <cstdint>

namespace ui {

struct menu_permission_t {
  bool supported = false;
  bool allowed = false;
  bool enabled = false;
};

class i_menu_delegate_t {
 public:
  virtual ~i_menu_delegate_t() = default;

  // Actions menu. Reasons are out-texts a call may leave as they are.
  virtual bool is_request_elevation_available() = 0;
  virtual bool is_switch_side_available(QString& reason, bool& supported) = 0;
  virtual bool is_screenshot_available() = 0;
  virtual bool is_remote_restart_available(QString& reason, bool& supported) = 0;
  virtual bool is_clipboard_available() = 0;
  virtual bool can_tcp_tunnel(QString& reason) = 0;
  virtual bool can_vpn() = 0;
  virtual void request_elevation() = 0;
  virtual void request_switch_sides() = 0;
  virtual bool take_screenshot() = 0;
  virtual void request_remote_restart() = 0;
  virtual void show_tcp_tunnel_dialog() = 0;
  virtual void show_vpn_dialog() = 0;
  virtual void type_clipboard() = 0;

  // Keyboard menu.
  virtual int system_type() = 0;
  virtual int keyboard_mode() = 0;
  virtual bool has_android_keys() = 0;
  virtual bool is_sas_available() = 0;
  virtual void set_keyboard_mode(int mode) = 0;
  virtual void send_sas() = 0;
  virtual void inject_key_down(std::int64_t key) = 0;
  virtual void inject_key_up(std::int64_t key) = 0;

  // Display menu.
  virtual std::uint32_t view_mode() = 0;
  virtual int quality_preset() = 0;
  virtual bool quality_adaptive() = 0;
  virtual bool can_lossless_image() = 0;
  virtual bool lossless_image_enabled() = 0;
  virtual int remote_cursor_mode() = 0;
  virtual bool follow_remote_cursor() = 0;
  virtual bool can_report_monitor_focus() = 0;
  virtual bool follow_remote_focus() = 0;
  virtual void set_view_mode(std::uint32_t mode) = 0;
  virtual void adapt_viewport_dimension() = 0;
  virtual void set_quality_preset(int preset) = 0;
  virtual void set_quality_adaptive(bool on) = 0;
  virtual void set_lossless_image_enabled(bool on) = 0;
  virtual void set_remote_cursor_mode(int mode) = 0;
  virtual void set_follow_remote_cursor(bool on) = 0;
  virtual void set_follow_remote_focus(bool on) = 0;

  // Permissions menu (permission numbers as the session has them).
  virtual bool is_clipboard_split() = 0;
  virtual menu_permission_t permission(int permission) = 0;
  virtual void set_input_state(bool on) = 0;
  virtual void set_clipboard_enabled(bool on) = 0;
  virtual void set_clipboard_files_enabled(bool on) = 0;
  virtual void set_audio_enabled(bool on) = 0;
  virtual void set_block_state(bool on) = 0;
  virtual void set_privacy_state(bool on) = 0;
  virtual void set_lock_remote_account_enabled(bool on) = 0;

  // File menu.
  virtual bool is_file_manager_available(QString& reason) = 0;
  virtual bool is_session_recording_available(QString& reason) = 0;
  virtual bool is_whiteboard_available(QString& reason) = 0;
  virtual bool is_session_recording_active() = 0;
  virtual void show_chat_window() = 0;
  virtual void toggle_session_recording() = 0;
  virtual void show_whiteboard() = 0;
  virtual void disconnect_session() = 0;
  // The channel at this place of the list the menu was given.
  virtual void select_channel(int index) = 0;
};

}  // namespace ui
