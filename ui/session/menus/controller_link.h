#pragma once
// The session commands' way to a running outgoing session: each command
// is run on the session's own thread through the window's runner, never
// waiting, and the answers come from what the session said after the last
// command it ran (and after each refresh). Main thread, except the work
// the runner runs.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "base/logging/logger.h"
#include "session/outgoing/session_actions.h"
#include "session/outgoing/session_interfaces.h"
#include "ui/session/menus/session_link.h"

namespace ui {

class controller_link_t final : public i_session_link_t {
 public:
  // Runs work on the session's thread; false when no session takes it.
  using runner_t = std::function<bool(std::function<void()>)>;

  explicit controller_link_t(runner_t run);
  ~controller_link_t() override;

  // The session (null: none) and its input; its answers are read at once.
  void set_session(app::frontend_controller_t* controller, app::i_session_input_t* input);
  // The answers read again on the session's thread (each question also
  // queues one, so an answer is never older than the question before).
  void refresh();

  bool has_session() override { return controller_ != nullptr; }
  std::uint32_t view_mode() override { return read().view_mode; }
  bool has_remote_image() override { return read().running; }
  std::uint32_t quality_preset() override { return read().quality_preset; }
  bool quality_adaptive() override { return read().quality_adaptive; }
  bool lossless_enabled() override { return read().lossless; }
  std::uint32_t remote_cursor_mode() override { return read().cursor_mode; }
  bool follow_remote_cursor() override { return read().follow_cursor; }
  bool follow_remote_focus() override { return read().follow_focus; }
  std::uint32_t keyboard_mode() override { return read().keyboard_mode; }

  void set_view_mode(std::uint32_t mode) override;
  void set_viewport_dimension(std::uint32_t width, std::uint32_t height) override;
  void set_quality_preset(std::uint32_t preset) override;
  void set_quality_adaptive(bool on) override;
  void set_lossless_enabled(bool on) override;
  void set_remote_cursor_mode(std::uint32_t mode) override;
  void set_follow_remote_cursor(bool on) override;
  void set_follow_remote_focus(bool on) override;
  void set_input_enabled(bool on) override;
  void set_clipboard_enabled(bool on) override;
  void set_clipboard_files_enabled(bool on) override;
  void set_audio_enabled(bool on) override;
  void set_block_input(bool on) override;
  void set_privacy(bool on) override;
  void set_lock_remote_account(bool on) override;
  void set_keyboard_mode(std::uint32_t mode) override;
  void send_sas() override;
  void send_key_event(const app::key_event_t& event) override;
  void type_text(const QString& text) override;
  bool take_screenshot() override;
  // Asks the peer with the listener set below; nothing without one.
  void request_sysinfo() override;
  // Who hears the peer's system information (held by the session until
  // the answer).
  void set_system_information_listener(
      std::shared_ptr<app::i_system_information_listener_t> listener) {
    sysinfo_listener_ = std::move(listener);
  }
  void start_recording() override;
  void stop_recording() override;
  void open_vpn() override;
  // The window opened the session's file-manager (-2) or VPN (-5) view.
  void view_opened(std::int32_t view);

 private:
  struct answers_t {
    bool running = false;
    std::uint32_t view_mode = 0;
    std::uint32_t quality_preset = 1;
    bool quality_adaptive = false;
    bool lossless = false;
    std::uint32_t cursor_mode = 0;
    bool follow_cursor = false;
    bool follow_focus = false;
    std::uint32_t keyboard_mode = 0;
  };
  // What the session's thread and the main thread share; it outlives the
  // link while work for it is queued.
  struct shared_t {
    base::logger_t logger{"session_commands"};
    std::mutex lock;
    answers_t answers;
    app::frontend_controller_t* controller = nullptr;
    app::i_session_input_t* input = nullptr;
    // A read of the answers is queued on the session's thread.
    std::atomic<bool> refresh_queued{false};
  };
  using settings_work_t = std::function<void(app::session_settings_t&)>;
  using actions_work_t = std::function<void(app::session_actions_t&)>;
  answers_t read();
  bool post(std::function<void(shared_t&)> work);
  bool with_settings(settings_work_t work);
  bool with_actions(actions_work_t work);
  static void read_answers(shared_t& shared);

  runner_t run_;
  std::shared_ptr<shared_t> shared_ = std::make_shared<shared_t>();
  app::frontend_controller_t* controller_ = nullptr;
  std::shared_ptr<app::i_system_information_listener_t> sysinfo_listener_;
};

}  // namespace ui
