#pragma once
// A session as the menus see it, for tests: answers set by the test, and a
// line per command.

#include <map>
#include <string>
#include <vector>

#include "ui/session/menus/menu_delegate.h"

namespace ui::testing {

class fake_delegate_t final : public i_menu_delegate_t {
 public:
  std::vector<std::string> calls;
  // Answers.
  bool elevation = true, switch_sides = true, screenshot = true, restart = true, clipboard = true,
       tunnel = true, vpn = true;
  QString reason = "why";
  int system = 1, mode = 0;
  bool android = false, sas = true;
  std::uint32_t view = 0;
  int preset = 1, cursor = 2;
  bool adaptive = false, lossless_possible = true, lossless = false, follow_cursor = false,
       focus_possible = true, follow_focus = false;
  bool split = false;
  std::map<int, menu_permission_t> permissions;
  bool files = true, recording_available = true, whiteboard = true, recording = false;
  std::vector<std::string> asked;

  void note(const std::string& line) { calls.push_back(line); }
  static std::string b(bool on) { return on ? "1" : "0"; }

  bool is_request_elevation_available() override { return elevation; }
  bool is_switch_side_available(QString& r, bool&) override {
    r = reason;
    return switch_sides;
  }
  bool is_screenshot_available() override { return screenshot; }
  bool is_remote_restart_available(QString& r, bool&) override {
    r = reason;
    return restart;
  }
  bool is_clipboard_available() override { return clipboard; }
  bool can_tcp_tunnel(QString& r) override {
    asked.push_back("tunnel");
    r = reason;
    return tunnel;
  }
  bool can_vpn() override {
    asked.push_back("vpn");
    return vpn;
  }
  void request_elevation() override { note("elevation"); }
  void request_switch_sides() override { note("switch sides"); }
  bool take_screenshot() override {
    note("screenshot");
    return true;
  }
  void request_remote_restart() override { note("restart"); }
  void show_tcp_tunnel_dialog() override { note("tunnel"); }
  void show_vpn_dialog() override { note("vpn"); }
  void type_clipboard() override { note("type clipboard"); }
  int system_type() override { return system; }
  int keyboard_mode() override { return mode; }
  bool has_android_keys() override { return android; }
  bool is_sas_available() override { return sas; }
  void set_keyboard_mode(int m) override { note("keyboard mode " + std::to_string(m)); }
  void send_sas() override { note("sas"); }
  void inject_key_down(std::int64_t key) override { note("down " + std::to_string(key)); }
  void inject_key_up(std::int64_t key) override { note("up " + std::to_string(key)); }
  std::uint32_t view_mode() override { return view; }
  int quality_preset() override { return preset; }
  bool quality_adaptive() override { return adaptive; }
  bool can_lossless_image() override { return lossless_possible; }
  bool lossless_image_enabled() override {
    asked.push_back("lossless");
    return lossless;
  }
  int remote_cursor_mode() override { return cursor; }
  bool follow_remote_cursor() override { return follow_cursor; }
  bool can_report_monitor_focus() override { return focus_possible; }
  bool follow_remote_focus() override {
    asked.push_back("focus");
    return follow_focus;
  }
  void set_view_mode(std::uint32_t m) override { note("view mode " + std::to_string(m)); }
  void adapt_viewport_dimension() override { note("adapt"); }
  void set_quality_preset(int p) override { note("preset " + std::to_string(p)); }
  void set_quality_adaptive(bool on) override { note("adaptive " + b(on)); }
  void set_lossless_image_enabled(bool on) override { note("lossless " + b(on)); }
  void set_remote_cursor_mode(int m) override { note("cursor " + std::to_string(m)); }
  void set_follow_remote_cursor(bool on) override { note("follow cursor " + b(on)); }
  void set_follow_remote_focus(bool on) override { note("follow focus " + b(on)); }
  bool is_clipboard_split() override { return split; }
  menu_permission_t permission(int p) override {
    auto it = permissions.find(p);
    return it == permissions.end() ? menu_permission_t{true, true, true} : it->second;
  }
  void set_input_state(bool on) override { note("input " + b(on)); }
  void set_clipboard_enabled(bool on) override { note("clipboard " + b(on)); }
  void set_clipboard_files_enabled(bool on) override { note("clipboard files " + b(on)); }
  void set_audio_enabled(bool on) override { note("audio " + b(on)); }
  void set_block_state(bool on) override { note("block " + b(on)); }
  void set_privacy_state(bool on) override { note("privacy " + b(on)); }
  void set_lock_remote_account_enabled(bool on) override { note("lock " + b(on)); }
  bool is_file_manager_available(QString& r) override {
    r = reason;
    return files;
  }
  bool is_session_recording_available(QString& r) override {
    r = reason;
    return recording_available;
  }
  bool is_whiteboard_available(QString&) override { return whiteboard; }
  bool is_session_recording_active() override { return recording; }
  void show_chat_window() override { note("chat"); }
  void toggle_session_recording() override { note("recording"); }
  void show_whiteboard() override { note("whiteboard"); }
  void disconnect_session() override { note("disconnect"); }
  void select_channel(int index) override { note("channel " + std::to_string(index)); }
};

}  // namespace ui::testing
