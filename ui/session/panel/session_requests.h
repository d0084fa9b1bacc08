#pragma once
// What the comment and open-sessions dialogs ask of the frontend: the
// comment filed for a session, and the account's open sessions, listed and
// ended. The frontend's adapter implements it; tests use fakes.

#include <cstdint>

#include "app/frontend/frontend_listeners.h"
#include "base/strings/string.h"

namespace ui {

class i_session_requests_t {
 public:
  virtual ~i_session_requests_t() = default;
  // Nothing is sent for session 0 or an empty text.
  virtual bool save_session_comment(std::uint64_t session_id, const base::string_t& text) = 0;
  virtual void add_open_session_listener(app::i_open_session_listener_t* listener) = 0;
  virtual void remove_open_session_listener(app::i_open_session_listener_t* listener) = 0;
  virtual bool request_open_sessions() = 0;
  virtual bool close_open_session(std::uint64_t session_id) = 0;
};

}  // namespace ui
