#pragma once
// The session dialogs' requests sent through the frontend of this process:
// nothing is sent before the frontend is known or after it went.

#include <atomic>

#include "app/frontend/frontend.h"
#include "ui/session/panel/session_requests.h"

namespace ui {

class frontend_requests_t final : public i_session_requests_t {
 public:
  void use(app::frontend_t* frontend) { frontend_.store(frontend); }

  bool save_session_comment(std::uint64_t session_id, const base::string_t& text) override {
    app::frontend_t* f = frontend_.load();
    return f != nullptr && f->save_session_comment(session_id, text);
  }
  void add_open_session_listener(app::i_open_session_listener_t* listener) override {
    if (app::frontend_t* f = frontend_.load()) f->add_open_session_listener(listener);
  }
  void remove_open_session_listener(app::i_open_session_listener_t* listener) override {
    if (app::frontend_t* f = frontend_.load()) f->remove_open_session_listener(listener);
  }
  bool request_open_sessions() override {
    app::frontend_t* f = frontend_.load();
    return f != nullptr && f->request_open_sessions();
  }
  bool close_open_session(std::uint64_t session_id) override {
    app::frontend_t* f = frontend_.load();
    return f != nullptr && f->select_open_session(session_id);
  }

 private:
  std::atomic<app::frontend_t*> frontend_{nullptr};
};

}  // namespace ui
