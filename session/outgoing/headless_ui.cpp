#include "session/outgoing/headless_ui.h"

#include <algorithm>
#include <utility>

namespace app {

headless_ui_t::headless_ui_t() : logger_("session.headless_ui") {}

void headless_ui_t::attach(panel_listener_t* session) {
  std::lock_guard<std::mutex> guard(lock_);
  session_ = session;
}

void headless_ui_t::set_password(const base::string_t& password) {
  std::lock_guard<std::mutex> guard(lock_);
  password_ = password;
}

void headless_ui_t::set_two_factor_code(const base::string_t& code) {
  std::lock_guard<std::mutex> guard(lock_);
  code_ = code;
}

std::vector<std::string> headless_ui_t::calls() const {
  std::lock_guard<std::mutex> guard(lock_);
  return calls_;
}

bool headless_ui_t::called(const std::string& line) const {
  std::lock_guard<std::mutex> guard(lock_);
  return std::find(calls_.begin(), calls_.end(), line) != calls_.end();
}

void headless_ui_t::note(const std::string& line) {
  logger_.info("%s", line.c_str());
  std::lock_guard<std::mutex> guard(lock_);
  calls_.push_back(line);
}

void headless_ui_t::show_dialog(std::uint32_t kind, const result_t& result) {
  note("dialog " + std::to_string(kind) + " " + std::to_string(result.category) + "/" +
       std::to_string(result.code));
}

void headless_ui_t::ask_password(std::uint8_t flags, std::uint32_t value) {
  note("password dialog " + std::to_string(flags) + " " + std::to_string(value));
  std::optional<base::string_t> password;
  panel_listener_t* session = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    std::swap(password, password_);
    session = session_;
  }
  // The password itself is never written to the log.
  if (password && session) session->password_entered(*password, value);
}

void headless_ui_t::ask_two_factor_code() {
  note("two-factor dialog");
  std::optional<base::string_t> code;
  panel_listener_t* session = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    std::swap(code, code_);
    session = session_;
  }
  if (code && session) session->two_factor_code_entered(*code);
}

void headless_ui_t::show_error(std::uint32_t code, std::uint32_t value) {
  note("error " + std::to_string(code) + " " + std::to_string(value));
}
void headless_ui_t::set_session_id(std::uint32_t session_id) {
  note("session id " + std::to_string(session_id));
}
void headless_ui_t::set_client_id(std::uint32_t client_id) {
  note("client id " + std::to_string(client_id));
}
void headless_ui_t::content_view(std::uint32_t packet_id) {
  note("content view " + std::to_string(packet_id));
}
void headless_ui_t::text_composition(std::int32_t layout) {
  note("text composition " + std::to_string(layout));
}
void headless_ui_t::recording_indicator(bool on) {
  note(std::string("recording indicator ") + (on ? "on" : "off"));
}
void headless_ui_t::terminal_user_dialog(std::uint32_t kind, std::uint32_t error_type,
                                         const std::vector<terminal_user_t>&,
                                         const terminal_user_t&) {
  note("terminal user dialog " + std::to_string(kind) + " " + std::to_string(error_type));
}
void headless_ui_t::playback_progress(std::uint32_t field, std::uint64_t value) {
  note("playback progress " + std::to_string(field) + " " + std::to_string(value));
}
void headless_ui_t::session_status() { note("status"); }
void headless_ui_t::peer_info_changed() { note("peer information"); }
void headless_ui_t::session_closed() { note("session closed"); }
void headless_ui_t::remote_restart_dialog(const base::string_t& address, bool credentials) {
  note(std::string("remote restart dialog ") + address.c_str() + (credentials ? " 1" : " 0"));
}
void headless_ui_t::remote_restart_acknowledged(bool ok) {
  note(ok ? "remote restart acknowledged 1" : "remote restart acknowledged 0");
}
void headless_ui_t::channel_lists(const std::vector<std::int32_t>& first,
                                  const std::vector<std::int32_t>& second) {
  std::string line = "channel lists";
  for (const auto* list : {&first, &second}) {
    line += " ";
    for (std::size_t i = 0; i < list->size(); ++i) {
      line += (i == 0 ? "" : ",") + std::to_string((*list)[i]);
    }
  }
  note(line);
}
void headless_ui_t::permission_changed(std::uint32_t permission, permission_state_t state) {
  note("permission " + std::to_string(permission) + " " + std::to_string(state.value()));
}

}  // namespace app
