#include "ui/session/windows/session_relay.h"

#include <utility>

namespace ui {

void session_relay_t::attach(app::panel_listener_t* listener, app::i_session_input_t* input,
                             base::i_msg_loop_t* loop) {
  detach();
  auto handle = std::make_unique<base::msg_loop_handle_t>(loop, this);
  handle->start();
  {
    std::lock_guard<std::mutex> guard(lock_);
    target_ = {listener, input};
    handle_ = std::move(handle);
  }
  if (input != nullptr) refresh(*input);
}

void session_relay_t::detach() {
  std::unique_ptr<base::msg_loop_handle_t> handle;
  {
    std::lock_guard<std::mutex> guard(lock_);
    handle = std::move(handle_);
    target_ = {};
  }
  // Outside the lock: stopping waits for the loop, whose queued calls may
  // be posting.
  if (handle) handle->stop();
}

bool session_relay_t::attached() const {
  std::lock_guard<std::mutex> guard(lock_);
  return handle_ != nullptr;
}

bool session_relay_t::post(work_t work) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!handle_) return false;
  handle_->post(base::ret_method_t<void>([this, work = std::move(work)] {
                  target_t target;
                  {
                    std::lock_guard<std::mutex> inner(lock_);
                    target = target_;
                  }
                  if (target.listener == nullptr || target.input == nullptr) return;
                  work(target);
                  delivered_.fetch_add(1);
                  refresh(*target.input);
                }),
                this);
  return true;
}

void session_relay_t::refresh(app::i_session_input_t& input) {
  keyboard2_.store(input.peer_has_keyboard2());
  unicode_keys_.store(input.peer_has_unicode_keys());
  characters_.store(input.sends_characters());
}

void session_relay_t::close(bool switch_panel, bool final_end) {
  // The window's end of the session: it goes once it has ended.
  (void)switch_panel;
  (void)final_end;
  post([](const target_t& to) { to.listener->close(true, true); });
}

void session_relay_t::password_entered(const base::string_t& password, std::uint32_t value) {
  post([password, value](const target_t& to) {
    base::string_t copy = password;
    to.listener->password_entered(copy, value);
    copy.wipe();
  });
}

void session_relay_t::two_factor_code_entered(const base::string_t& code) {
  post([code](const target_t& to) { to.listener->two_factor_code_entered(code); });
}

void session_relay_t::reconnect() {
  post([](const target_t& to) { to.listener->reconnect(); });
}

base::string_t session_relay_t::panel_title() {
  std::lock_guard<std::mutex> guard(lock_);
  return target_.listener != nullptr ? target_.listener->panel_title() : base::string_t();
}

void session_relay_t::wake_on_lan() {
  post([](const target_t& to) { to.listener->wake_on_lan(); });
}

void session_relay_t::on_panel_event(std::int32_t event) {
  post([event](const target_t& to) { to.listener->on_panel_event(event); });
}

void session_relay_t::set_panel_flag(std::uint8_t flag) {
  post([flag](const target_t& to) { to.listener->set_panel_flag(flag); });
}

void session_relay_t::restart_acknowledged(bool ok) {
  post([ok](const target_t& to) { to.listener->restart_acknowledged(ok); });
}

void session_relay_t::terminal_user_chosen(bool chosen, const app::terminal_user_t& user) {
  post([chosen, user](const target_t& to) { to.listener->terminal_user_chosen(chosen, user); });
}

void session_relay_t::request_elevation(bool with_credentials, const base::string_t& user,
                                        const base::string_t& password) {
  post([with_credentials, user, password](const target_t& to) {
    to.listener->request_elevation(with_credentials, user, password);
  });
}

void session_relay_t::switch_sides() {
  post([](const target_t& to) { to.listener->switch_sides(); });
}

void session_relay_t::request_restart(std::uint32_t kind, const base::string_t& user,
                                      const base::string_t& password) {
  post([kind, user, password](const target_t& to) {
    to.listener->request_restart(kind, user, password);
  });
}

void session_relay_t::support_request_answered(bool close_request) {
  post([close_request](const target_t& to) {
    to.listener->support_request_answered(close_request);
  });
}

void session_relay_t::pointer_event(std::uint32_t buttons, std::uint16_t x, std::uint16_t y,
                                    std::int16_t wheel) {
  post([=](const target_t& to) { to.input->pointer_event(buttons, x, y, wheel); });
}

void session_relay_t::set_whiteboard_tool(std::uint8_t tool) {
  post([=](const target_t& to) { to.input->set_whiteboard_tool(tool); });
}

void session_relay_t::set_whiteboard_colour(std::uint32_t colour) {
  post([=](const target_t& to) { to.input->set_whiteboard_colour(colour); });
}

void session_relay_t::relative_pointer_event(std::uint32_t buttons, std::int32_t dx,
                                             std::int32_t dy, std::int16_t wheel) {
  post([=](const target_t& to) { to.input->relative_pointer_event(buttons, dx, dy, wheel); });
}

bool session_relay_t::key_event(const app::key_event_t& event, bool force) {
  return post([event, force](const target_t& to) { to.input->key_event(event, force); });
}

void session_relay_t::mobile_key_event(const app::key_event_t& event) {
  post([event](const target_t& to) { to.input->mobile_key_event(event); });
}

bool session_relay_t::text_input(const base::string_t& text) {
  return post([text](const target_t& to) { to.input->text_input(text); });
}

void session_relay_t::layout_changed() {
  post([](const target_t& to) { to.input->layout_changed(); });
}

void session_relay_t::motion_input(const app::extended_pointer_packet_t& record) {
  post([record](const target_t& to) { to.input->motion_input(record); });
}

void session_relay_t::set_input_capture(bool capture, bool keep_cursor) {
  post([capture, keep_cursor](const target_t& to) {
    to.input->set_input_capture(capture, keep_cursor);
  });
}

}  // namespace ui
