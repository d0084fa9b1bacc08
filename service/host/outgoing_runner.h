#pragma once
// The session host behind a frontend's request: an outgoing session, a
// peer-information request or a playback runs on the frontend's IPC
// connection fiber, over the frontend's link and, for the first two, a
// socket of its own over the service's connections.

#include <memory>

#include "service/core/session_runners.h"
#include "service/host/session_steps.h"

namespace app {

class host_outgoing_runner_t : public i_outgoing_session_runner_t {
 public:
  // Null steps: those of the incoming runner's default (the common step
  // reaches them only for an incoming session).
  explicit host_outgoing_runner_t(std::shared_ptr<i_session_steps_t> steps = nullptr);
  void run_outgoing(service_core_t& core, session_entry_t& entry, ipc_socket_t& socket,
                    framed_packet_writer_t& writer,
                    const connect_request_packet_t& request) override;

 private:
  std::shared_ptr<i_session_steps_t> steps_;
};

}  // namespace app
