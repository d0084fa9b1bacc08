#pragma once
// One outgoing session of the frontend without a window: its own link to
// the service (the first packet on it is the session request), the
// session object on that link and the user interface that answers as a
// user who accepts the defaults and enters the password given beforehand.

#include <memory>

#include "app/ipc/ipc_endpoint.h"
#include "app/ipc/ipc_packet_link.h"
#include "base/process/process.h"
#include "session/out/headless_ui.h"
#include "session/out/outgoing_session.h"

namespace app {

class headless_session_t {
 public:
  // Links to `service` from `self`; throws base::construct_exception_t
  // when the link cannot be set up or the session cannot be built.
  headless_session_t(const ipc_scope_t& scope, const base::upid_t& self,
                     const base::upid_t& service, base::event_dispatcher_t* dispatcher,
                     base::wake_pipe_t* wake, const outgoing_session_config_t& config);
  // The session accepted on `listener` (the service hands it over).
  headless_session_t(ipc_endpoint_t& listener, base::event_dispatcher_t* dispatcher,
                     base::wake_pipe_t* wake, const outgoing_session_config_t& config);
  ~headless_session_t();
  headless_session_t(const headless_session_t&) = delete;
  headless_session_t& operator=(const headless_session_t&) = delete;

  // Control thread: the request (or the accepted session's start).
  void start();
  outgoing_session_t& session() { return *session_; }
  const base::string_t& address() const { return address_; }
  // Progress already reported by the frontend.
  bool reported_running = false;
  bool reported_end = false;

 private:
  void build(const outgoing_session_config_t& config);

  base::string_t address_;
  ipc_endpoint_t link_;
  ipc_packet_link_t packet_link_;
  headless_ui_t ui_;
  std::unique_ptr<outgoing_session_t> session_;
};

}  // namespace app
