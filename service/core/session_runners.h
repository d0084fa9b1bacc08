#pragma once
// Session hosts enter the service core through this interface, so the core
// does not depend on them. Until the session hosts exist the stand-in
// refuses every outgoing session and says so.

#include "base/logging/logger.h"
#include "service/core/service_core.h"

namespace app {

class ipc_socket_t;
class framed_packet_writer_t;
class connect_request_packet_t;

class i_outgoing_session_runner_t {
 public:
  virtual ~i_outgoing_session_runner_t() = default;
  // Runs the session on the link's fiber and returns when it ended. Sets
  // `host.host_kind` once the host knows what it runs.
  virtual void run_outgoing(service_core_t& core, session_entry_t& host, ipc_socket_t& socket,
                            framed_packet_writer_t& writer,
                            const connect_request_packet_t& request) = 0;
};

// Answers 0x0b result_not_supported; the host counts as an outgoing
// session until the link closes.
class null_outgoing_session_runner_t : public i_outgoing_session_runner_t {
 public:
  void run_outgoing(service_core_t& core, session_entry_t& host, ipc_socket_t& socket,
                    framed_packet_writer_t& writer,
                    const connect_request_packet_t& request) override;
};

}  // namespace app
