#pragma once
// The session's own IPC link to the service: connected to the service's
// endpoint (open, playback) or accepted from the frontend's listening
// endpoint (a session the service hands over). The session channel and the
// service packets of one session travel on it; the frontend's own link
// stays apart.

#include <functional>

#include "app/ipc/ipc_endpoint.h"
#include "app/ipc/ipc_names.h"
#include "app/ipc/ipc_packet_link.h"
#include "base/dispatch/event_dispatcher.h"
#include "base/process/process.h"

namespace app {

// Where the link goes: the frontend's dispatcher, its namespace and both
// processes; or, for an accepted session, the listening endpoint.
struct service_address_t {
  base::event_dispatcher_t* dispatcher = nullptr;
  ipc_scope_t scope;
  base::upid_t self;
  base::upid_t service;
  ipc_endpoint_t* listener = nullptr;
};

// A session's link to the service takes in at most `received_bytes` before
// its handlers have handled it. The peer's frames then wait in the service,
// which sees that this side reads slower than the peer sends and has the
// peer hold its image stream; a deep queue here only delays every picture.
void bound_received_queue(ipc_endpoint_t& endpoint);

class session_service_link_t final {
 public:
  // What the link takes in before its handlers have handled it.
  static constexpr std::uint64_t received_bytes = 1u << 20;
  // Throws base::construct_exception_t: "Service connection failed." when
  // the link cannot be requested, "Unable to accept." when no pending
  // request could be taken from the listener.
  session_service_link_t(const service_address_t& address, bool accept);
  // Stops the endpoint on the dispatcher's control thread and waits for it:
  // no handler runs once it returns. Never from one of the link's handlers.
  ~session_service_link_t();
  session_service_link_t(const session_service_link_t&) = delete;
  session_service_link_t& operator=(const session_service_link_t&) = delete;

  i_packet_link_t* link() { return &packets_; }
  ipc_endpoint_t& endpoint() { return endpoint_; }
  base::event_dispatcher_t* dispatcher() const { return dispatcher_; }
  const service_address_t& address() const { return address_; }
  // Runs on one of the link's workers once the service's side is gone.
  void set_close_handler(const std::function<void()>& handler);
  // Start and stop run on the control thread (and wait when called
  // elsewhere); stop is idempotent, and no handler runs once it returns.
  void start();
  void stop();

 private:
  void on_control_thread(const std::function<void()>& call);

  base::event_dispatcher_t* dispatcher_;
  service_address_t address_;
  ipc_endpoint_t endpoint_;
  ipc_packet_link_t packets_;
};

}  // namespace app
