#include "channels/accept/session_acceptor.h"

#include <utility>

#include "base/strings/format_helpers.h"
#include "base/strings/text_number.h"

namespace app {

namespace {

constexpr std::uint32_t file_transfer_bits = 0x0a;
constexpr std::uint32_t vpn_bits = 0xc8;

bool has_all(std::uint32_t word, std::uint32_t bits) { return (word & bits) == bits; }

}  // namespace

session_acceptor_t::session_acceptor_t(const acceptor_env_t& env, i_acceptor_session_t* session,
                                       i_session_acceptor_listener_t* listener)
    : env_(env), listener_(listener), session_(session), handle_(env.main_loop, this) {
  own_ = session->own_identity();
  remote_ = session->remote_identity();
  chat_ = std::make_unique<chat_session_t>(env_.texts, env_.main_loop, env_.on_main_thread,
                                           env_.settings, session->chat_sender());
  const std::uint32_t type = session->session_type();
  file_transfer_ = has_all(type, file_transfer_bits);
  vpn_ = has_all(type, vpn_bits);
  extra_ = session->extra();
  chat_->set_session(this);
  chat_->attach();
  handle_.start();
}

session_acceptor_t::~session_acceptor_t() {
  handle_.stop();
  chat_->detach();
  chat_->set_session(nullptr);
  chat_.reset();
}

// The session's reports.

void session_acceptor_t::on_chat_message(const base::string_t& text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    activity_ = true;
  }
  chat_->on_message_received(text);
  if (listener_) listener_->on_chat_activity(*this, true);
}

void session_acceptor_t::set_switch_sides_allowed(bool allowed) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (switch_sides_allowed_ == allowed) return;
    switch_sides_allowed_ = allowed;
  }
  if (listener_) listener_->on_switch_sides_allowed(*this, allowed);
}

void session_acceptor_t::set_end_result(const result_t& result) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (session_) last_duration_us_ = session_->elapsed_us();
    end_result_ = result;
  }
  if (listener_) listener_->on_end_result(*this, result);
}

void session_acceptor_t::set_connection_type(std::uint32_t type) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    connection_type_ = type;
  }
  if (listener_) listener_->on_connection_type(*this, type);
}

void session_acceptor_t::on_state_event(std::uint32_t event, bool scam_suspect) {
  // Line to write: 0 none; the chat ends after kinds 7 and 10.
  std::int32_t line = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::uint32_t e = event;
    if (e == 3) e = event_request;
    if (e == 4) e = event_running;
    const std::uint32_t s = state_;
    // A refresh changes nothing (taken as the state itself, a pending
    // request would lose its scam mark).
    if (e == event_refresh) {
      e = s;
    } else if (s == state_created && e == event_request) {
      if (scam_suspect) {
        sub_state_ = sub_scam_suspect;
        was_scam_suspect_ = true;
      } else {
        sub_state_ = session_warning_setting() == 0 ? sub_none : sub_session_warning;
      }
      state_seen_ = true;
      line = chat_request_received;
    } else if (s == state_pending && e == event_request) {
      sub_state_ = sub_none;
    } else if (s == state_pending && e == event_running) {
      sub_state_ = sub_none;
      state_seen_ = true;
      line = chat_started;
    } else if (s == state_pending && e == event_ended) {
      sub_state_ = sub_canceled;
      state_seen_ = true;
      line = chat_request_canceled;
    } else if (s == state_running && e == event_ended) {
      sub_state_ = sub_none;
      state_seen_ = true;
      line = chat_closed;
    }
    state_ = e;
  }
  if (line == chat_request_received || line == chat_started) {
    chat_status(line, true, false);
  } else if (line != 0) {
    chat_status(line, false, true);
  }
  if (listener_) listener_->on_state_changed(*this);
}

void session_acceptor_t::set_encryption_texts(const base::string_t& first,
                                              const base::string_t& second) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    encryption_1_ = first;
    encryption_2_ = second;
  }
  if (listener_) listener_->on_encryption_texts(*this);
}

void session_acceptor_t::pass_through_1(std::uint32_t value) {
  if (listener_) listener_->pass_through_1(*this, value);
}

void session_acceptor_t::on_granted_by_credential() {
  if (listener_) listener_->on_granted_by_credential(*this);
}

void session_acceptor_t::pass_through_3(std::uint32_t value) {
  if (listener_) listener_->pass_through_3(*this, value);
}

void session_acceptor_t::pass_through_4(std::uint32_t value) {
  if (listener_) listener_->pass_through_4(*this, value);
}

std::uint32_t session_acceptor_t::query_value() {
  return listener_ ? listener_->query_value(*this) : 0;
}

std::vector<std::uint64_t> session_acceptor_t::pending_items() {
  return listener_ ? listener_->pending_items(*this) : std::vector<std::uint64_t>();
}

void session_acceptor_t::tick() {
  if (listener_) listener_->tick(*this);
}

void session_acceptor_t::on_peer_value(std::uint8_t value) {
  if (listener_) listener_->on_peer_value(*this, value);
}

void session_acceptor_t::hand_over(base::auto_acquire_t<base::acquirable_t> object) {
  if (!listener_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    activity_ = true;
  }
  listener_->on_object_handed_over(*this, std::move(object));
}

void session_acceptor_t::files_available(i_acceptor_session_t* session, bool shown,
                                         std::uint64_t key) {
  if (listener_) listener_->on_files_available(session, shown ? 1 : 0, key);
}

void session_acceptor_t::file_progress(std::uint64_t key, std::uint64_t done, std::uint64_t total) {
  if (listener_) listener_->on_file_progress(key, done, total);
}

void session_acceptor_t::add_vpn_status(bool started) {
  chat_->add_status_message(started ? chat_vpn_started : chat_vpn_stopped, remote_.client_id,
                            chat_sender_name(remote_), 1);
  if (!listener_) return;
  listener_->on_state_changed(*this);
  listener_->on_chat_activity(*this, true);
}

void session_acceptor_t::notify_profiles(const std::vector<base::string_t>& profiles) {
  if (listener_) listener_->on_profiles(*this, profiles);
}

void session_acceptor_t::notify_selected_profile(const base::string_t& profile) {
  if (listener_) listener_->on_selected_profile(*this, profile);
}

void session_acceptor_t::detach_session() {
  std::lock_guard<std::recursive_mutex> calls(calls_mutex_);
  std::lock_guard<std::mutex> lock(mutex_);
  // The chat's end line, posted to the main thread, reads the duration
  // after the session is gone.
  if (session_) last_duration_us_ = session_->elapsed_us();
  session_ = nullptr;
}

// The window's side.

void session_acceptor_t::send_chat_message(const base::string_t& text) {
  // The chat's sender is the session's: it stays until the send returns.
  std::lock_guard<std::recursive_mutex> calls(calls_mutex_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (session_ == nullptr) return;
    activity_ = true;
  }
  chat_->send_message(text);
  if (listener_) listener_->on_chat_activity(*this, false);
}

void session_acceptor_t::chat_refresh() { (void)remote_identity(); }

const std::vector<std::unique_ptr<chat_message_t>>& session_acceptor_t::chat_messages() const {
  return chat_->messages();
}

bool session_acceptor_t::with_commands(const std::function<void(i_accept_commands_t&)>& call) {
  std::lock_guard<std::recursive_mutex> calls(calls_mutex_);
  i_accept_commands_t* commands = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (session_ != nullptr) commands = session_->accept_commands();
  }
  if (commands == nullptr) return false;
  call(*commands);
  return true;
}

i_acceptor_session_t* session_acceptor_t::session() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return session_;
}

bool session_acceptor_t::switch_sides_allowed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return switch_sides_allowed_;
}

std::uint32_t session_acceptor_t::connection_type() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connection_type_;
}

std::uint32_t session_acceptor_t::state() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

std::uint32_t session_acceptor_t::sub_state() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sub_state_;
}

result_t session_acceptor_t::end_result() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return end_result_;
}

bool session_acceptor_t::activity() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return activity_;
}

bool session_acceptor_t::state_seen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_seen_;
}

bool session_acceptor_t::was_scam_suspect() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return was_scam_suspect_;
}

base::string_t session_acceptor_t::encryption_text(const base::string_t& format) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The format is a translation: only its two "%s" are filled.
  return fill_two_texts(format, encryption_1_, encryption_2_);
}

base::string_t session_acceptor_t::duration_text(bool with_seconds) {
  measure_duration();
  std::lock_guard<std::mutex> lock(mutex_);
  const std::int64_t us = last_duration_us_ < 0 ? 0 : last_duration_us_;
  return base::duration_text(static_cast<std::uint64_t>(us), with_seconds);
}

// The chat's session.

std::uint64_t session_acceptor_t::duration_us() {
  measure_duration();
  std::lock_guard<std::mutex> lock(mutex_);
  return last_duration_us_ < 0 ? 0 : static_cast<std::uint64_t>(last_duration_us_);
}

base::string_t session_acceptor_t::first_vpn_address() {
  std::lock_guard<std::mutex> lock(mutex_);
  return session_ ? session_->first_vpn_address() : base::string_t();
}

base::string_t session_acceptor_t::second_vpn_address() {
  std::lock_guard<std::mutex> lock(mutex_);
  return session_ ? session_->second_vpn_address() : base::string_t();
}

// Helpers.

std::uint32_t session_acceptor_t::session_warning_setting() const {
  base::string_t text;
  std::uint32_t value = 0;
  if (env_.settings == nullptr || !env_.settings->get("tq.session_warning.show", text)) return 0;
  return base::try_string_to_uint32(text, value) ? value : 0;
}

void session_acceptor_t::measure_duration() {
  // Under the lock, so a detaching session waits for the call to return.
  std::lock_guard<std::mutex> lock(mutex_);
  if (session_) last_duration_us_ = session_->elapsed_us();
}

void session_acceptor_t::chat_status(std::int32_t kind, bool own, bool end_chat) {
  // The end line and the chat's end go as one call: posted apart, the
  // detach would cancel the line still queued.
  if (end_chat && !env_.on_main_thread()) {
    handle_.post(base::ret_method_t<void>(this, &session_acceptor_t::chat_status, kind, own, true),
                 this);
    return;
  }
  const user_identity_t& who = own ? own_ : remote_;
  // The chat keeps its lines per peer.
  chat_->add_status_message(kind, remote_.client_id, chat_sender_name(who), end_chat ? 1 : 0);
  if (!end_chat) return;
  chat_->detach();
  chat_->set_session(nullptr);
}

}  // namespace app
