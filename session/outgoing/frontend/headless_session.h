#pragma once
// One outgoing session of the frontend without a window: its own link to
// the service (the first packet on it is the session request), the
// session object on that link and the user interface that answers as a
// user who accepts the defaults and enters the password given beforehand.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/ipc/ipc_endpoint.h"
#include "app/ipc/ipc_packet_link.h"
#include "base/process/process.h"
#include "session/outgoing/frontend/file_manager_console.h"
#include "session/outgoing/frontend/window_side.h"
#include "session/outgoing/headless_screen.h"
#include "session/outgoing/headless_ui.h"
#include "session/outgoing/outgoing_session.h"

namespace app {

// The session's answers (the headless ones, or a window's panel), and
// whether the session showed its end: a session that ends before it runs
// shows the end and waits for the user to close it.
class watched_ui_t final : public i_session_ui_t {
 public:
  headless_ui_t& inner() { return inner_; }
  // Before the session starts: a window's panel answers instead (not owned).
  void answer_with(i_session_ui_t* target) { target_ = target; }
  bool end_shown() const { return end_shown_.load(); }
  result_t end_result() {
    std::lock_guard<std::mutex> guard(lock_);
    return end_result_;
  }

  // Since when the session waits for the peer's user to accept it; none
  // before the wait began.
  std::optional<std::chrono::steady_clock::time_point> accept_wait_began() {
    std::lock_guard<std::mutex> guard(lock_);
    return accept_wait_began_;
  }
  void show_dialog(std::uint32_t kind, const result_t& result) override {
    if (kind == dialog_wait_accept) {
      std::lock_guard<std::mutex> guard(lock_);
      if (!accept_wait_began_) accept_wait_began_ = std::chrono::steady_clock::now();
    }
    if (kind == dialog_ended || kind == dialog_restart_closed) {
      {
        std::lock_guard<std::mutex> guard(lock_);
        end_result_ = result;
      }
      end_shown_.store(true);
    }
    target_->show_dialog(kind, result);
  }
  void ask_password(std::uint8_t flags, std::uint32_t value) override {
    target_->ask_password(flags, value);
  }
  void ask_two_factor_code() override { target_->ask_two_factor_code(); }
  void show_error(std::uint32_t code, std::uint32_t value) override {
    target_->show_error(code, value);
  }
  void set_session_id(std::uint32_t id) override { target_->set_session_id(id); }
  void set_client_id(std::uint32_t id) override { target_->set_client_id(id); }
  void content_view(std::uint32_t id) override { target_->content_view(id); }
  void text_composition(std::int32_t layout) override { target_->text_composition(layout); }
  void recording_indicator(bool on) override { target_->recording_indicator(on); }
  void terminal_user_dialog(std::uint32_t kind, std::uint32_t error_type,
                            const std::vector<terminal_user_t>& users,
                            const terminal_user_t& current) override {
    target_->terminal_user_dialog(kind, error_type, users, current);
  }
  void playback_progress(std::uint32_t field, std::uint64_t value) override {
    target_->playback_progress(field, value);
  }
  void session_status() override { target_->session_status(); }
  void peer_info_changed() override { target_->peer_info_changed(); }
  void session_closed() override { target_->session_closed(); }
  i_permission_listener_t* permission_listener() override { return target_->permission_listener(); }
  i_display_panel_t* display_panel() override { return target_->display_panel(); }
  void remote_restart_dialog(const base::string_t& address, bool credentials) override {
    target_->remote_restart_dialog(address, credentials);
  }
  bool ask_support_request_end(const base::string_t& request) override {
    return target_->ask_support_request_end(request);
  }
  void remote_restart_acknowledged(bool ok) override { target_->remote_restart_acknowledged(ok); }
  void session_time(std::uint64_t us) override { target_->session_time(us); }
  void channel_lists(const std::vector<std::int32_t>& states,
                     const std::vector<std::int32_t>& errors) override {
    target_->channel_lists(states, errors);
  }

 private:
  headless_ui_t inner_;
  i_session_ui_t* target_ = &inner_;
  std::atomic<bool> end_shown_{false};
  std::mutex lock_;
  result_t end_result_;
  std::optional<std::chrono::steady_clock::time_point> accept_wait_began_;
};

class headless_session_t {
 public:
  // Links to `service` from `self`; throws base::construct_exception_t
  // when the link cannot be set up or the session cannot be built.
  // With `window` the session shows in it instead (kept until the session
  // has gone).
  headless_session_t(const ipc_scope_t& scope, const base::upid_t& self,
                     const base::upid_t& service, base::event_dispatcher_t* dispatcher,
                     base::wake_pipe_t* wake, const outgoing_session_config_t& config,
                     std::unique_ptr<i_frontend_window_t> window = nullptr);
  // The session accepted on `listener` (the service hands it over).
  headless_session_t(ipc_endpoint_t& listener, base::event_dispatcher_t* dispatcher,
                     base::wake_pipe_t* wake, const outgoing_session_config_t& config);
  ~headless_session_t();
  headless_session_t(const headless_session_t&) = delete;
  headless_session_t& operator=(const headless_session_t&) = delete;

  // Control thread: the request (or the accepted session's start).
  void start();
  outgoing_session_t& session() { return *session_; }
  // The session ended, by its state or by the end it showed.
  bool ended() {
    return ui_.end_shown() || session_->state() == outgoing_session_t::state_t::state_ended;
  }
  result_t end_result() { return ui_.end_shown() ? ui_.end_result() : session_->end_result(); }
  std::optional<std::chrono::steady_clock::time_point> accept_wait_began() {
    return ui_.accept_wait_began();
  }
  const base::string_t& address() const { return address_; }
  // The session's link to the service (unused by a playback).
  ipc_endpoint_t& link() { return link_; }
  // The session shows in a window, whose user ends it.
  bool has_window() const { return window_ != nullptr; }
  // See headless_screen_t::set_present_probe.
  void set_present_probe(std::FILE* out) { screen_.set_present_probe(out); }
  // The picture shown, as PNG through a temporary file; false before the
  // first frame.
  bool save_frame(const std::string& path);
  // The file-manager commands' console, made with the first one; none while
  // the session runs no file manager. Control thread.
  file_manager_console_t* files(const file_manager_console_t::print_t& print);
  // Progress already reported by the frontend.
  bool reported_running = false;
  // The peer's newest clipboard file offer that was reported.
  std::uint64_t reported_offer = 0;
  bool reported_end = false;
  // The VPN's last reported state line and traffic totals.
  std::string vpn_line;
  std::uint64_t vpn_sent = 0;
  std::uint64_t vpn_received = 0;
  std::chrono::steady_clock::time_point vpn_traffic_reported;
  bool reported_accept_wait = false;

 private:
  void build(const outgoing_session_config_t& config);
  void attach_window(const outgoing_session_config_t& config);

  // First: the window outlives the screen that draws into it.
  std::unique_ptr<i_frontend_window_t> window_;
  base::string_t address_;
  ipc_endpoint_t link_;
  ipc_packet_link_t packet_link_;
  watched_ui_t ui_;
  headless_screen_t screen_;
  std::unique_ptr<outgoing_session_t> session_;
  // Before the session: it holds listeners on the session's endpoints.
  std::unique_ptr<file_manager_console_t> files_;
  bool session_owns_link_ = false;  // a playback: link_ stays unused
};

}  // namespace app
