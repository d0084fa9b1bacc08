#pragma once
// What the session commands reach of the running session: its settings and
// actions, its input. The window's link posts every call to the session's
// own thread and answers the questions from what the session last said;
// tests give a fake. Main thread.

#include <QString>
#include <cstdint>

#include "protocol/records/key_event.h"

namespace ui {

class i_session_link_t {
 public:
  virtual ~i_session_link_t() = default;

  // Answers.
  virtual bool has_session() = 0;
  virtual std::uint32_t view_mode() = 0;
  virtual bool has_remote_image() = 0;
  virtual std::uint32_t quality_preset() = 0;
  virtual bool quality_adaptive() = 0;
  virtual bool lossless_enabled() = 0;
  virtual std::uint32_t remote_cursor_mode() = 0;
  virtual bool follow_remote_cursor() = 0;
  virtual bool follow_remote_focus() = 0;
  virtual std::uint32_t keyboard_mode() = 0;

  // Image and view.
  virtual void set_view_mode(std::uint32_t mode) = 0;
  virtual void set_viewport_dimension(std::uint32_t width, std::uint32_t height) = 0;
  virtual void set_quality_preset(std::uint32_t preset) = 0;
  virtual void set_quality_adaptive(bool on) = 0;
  virtual void set_lossless_enabled(bool on) = 0;
  virtual void set_remote_cursor_mode(std::uint32_t mode) = 0;
  virtual void set_follow_remote_cursor(bool on) = 0;
  virtual void set_follow_remote_focus(bool on) = 0;

  // Permissions of this side.
  virtual void set_input_enabled(bool on) = 0;
  virtual void set_clipboard_enabled(bool on) = 0;
  virtual void set_clipboard_files_enabled(bool on) = 0;
  virtual void set_audio_enabled(bool on) = 0;
  virtual void set_block_input(bool on) = 0;
  virtual void set_privacy(bool on) = 0;
  virtual void set_lock_remote_account(bool on) = 0;

  // Keyboard and input.
  virtual void set_keyboard_mode(std::uint32_t mode) = 0;
  virtual void send_sas() = 0;
  virtual void send_key_event(const app::key_event_t& event) = 0;
  virtual void type_text(const QString& text) = 0;

  // Requests.
  virtual bool take_screenshot() = 0;
  virtual void request_sysinfo() = 0;
  virtual void start_recording() = 0;
  virtual void stop_recording() = 0;
  virtual void open_vpn() = 0;
};

}  // namespace ui
