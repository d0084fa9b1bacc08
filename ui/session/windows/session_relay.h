#pragma once
// What a session window says to its session, said on the session's own
// thread: the panel's answers (close, password, reconnect) and the view's
// pointer and keys are posted to the session's control loop and the main
// thread goes on, so it never waits for a session that may be waiting for
// the main thread itself. The few questions the view asks per key are
// answered from values the session thread refreshes.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "base/threading/msg_loop_handle.h"
#include "session/outgoing/session_interfaces.h"

namespace ui {

class session_relay_t final : public app::panel_listener_t, public app::i_session_input_t {
 public:
  session_relay_t() = default;
  ~session_relay_t() override { detach(); }
  session_relay_t(const session_relay_t&) = delete;
  session_relay_t& operator=(const session_relay_t&) = delete;

  // On `loop`'s thread: from now on the calls go to the session there (its
  // listener and input; neither is owned).
  void attach(app::panel_listener_t* listener, app::i_session_input_t* input,
              base::i_msg_loop_t* loop);
  // On that thread, or once it has stopped: calls still queued are dropped
  // and later ones go nowhere.
  void detach();
  bool attached() const;

  // panel_listener_t: posted.
  void close(bool switch_panel, bool final_end) override;
  void password_entered(const base::string_t& password, std::uint32_t value) override;
  void two_factor_code_entered(const base::string_t& code) override;
  void reconnect() override;
  // Read at once: the session answers it from its own fields.
  base::string_t panel_title() override;
  void wake_on_lan() override;
  void on_panel_event(std::int32_t event) override;
  void set_panel_flag(std::uint8_t flag) override;
  void restart_acknowledged(bool ok) override;
  void terminal_user_chosen(bool chosen, const app::terminal_user_t& user) override;
  void request_elevation(bool with_credentials, const base::string_t& user,
                         const base::string_t& password) override;
  void switch_sides() override;
  void request_restart(std::uint32_t kind, const base::string_t& user,
                       const base::string_t& password) override;
  void support_request_answered(bool close_request) override;

  // i_session_input_t: events posted, questions answered from the values
  // last refreshed.
  bool peer_has_keyboard2() override { return keyboard2_.load(); }
  bool peer_has_unicode_keys() override { return unicode_keys_.load(); }
  bool sends_characters() override { return characters_.load(); }
  void pointer_event(std::uint32_t buttons, std::uint16_t x, std::uint16_t y,
                     std::int16_t wheel) override;
  void relative_pointer_event(std::uint32_t buttons, std::int32_t dx, std::int32_t dy,
                              std::int16_t wheel) override;
  bool key_event(const app::key_event_t& event, bool force) override;
  void mobile_key_event(const app::key_event_t& event) override;
  bool text_input(const base::string_t& text) override;
  void layout_changed() override;
  void motion_input(const app::extended_pointer_packet_t& record) override;
  void set_input_capture(bool capture, bool keep_cursor) override;
  void set_whiteboard_tool(std::uint8_t tool) override;
  void set_whiteboard_colour(std::uint32_t colour) override;

  // Any work on the session's thread (the window's menu commands); false
  // when nothing is attached.
  bool run(std::function<void()> work) {
    return post([work = std::move(work)](const target_t&) { work(); });
  }

  // Posted calls that reached the session (tests).
  std::uint64_t delivered() const { return delivered_.load(); }

 private:
  struct target_t {
    app::panel_listener_t* listener = nullptr;
    app::i_session_input_t* input = nullptr;
  };
  using work_t = std::function<void(const target_t&)>;
  // False when nothing is attached (the call is dropped).
  bool post(work_t work);
  // On the session's thread.
  void refresh(app::i_session_input_t& input);

  mutable std::mutex lock_;
  std::unique_ptr<base::msg_loop_handle_t> handle_;  // under lock_
  // Read on the session's thread, and under lock_ for the title.
  target_t target_;
  std::atomic<bool> keyboard2_{false};
  std::atomic<bool> unicode_keys_{false};
  std::atomic<bool> characters_{false};
  std::atomic<std::uint64_t> delivered_{0};
};

}  // namespace ui
