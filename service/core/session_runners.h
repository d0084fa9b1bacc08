#pragma once
// Session hosts enter the service core through these interfaces, so the
// core does not depend on them. Each run is handed the core; the stand-ins
// that refuse every session (and say so) take only what they use of it when
// they are made.

#include <cstdint>
#include <functional>
#include <utility>

#include "app/ipc/ipc_process_table.h"
#include "base/logging/logger.h"
#include "net/packets/peer_info.h"
#include "relay/link/main_relay_conn.h"
#include "relay/socket/nyx_socket.h"
#include "relay/vconn/send_buffer.h"
#include "service/core/session_entry.h"

namespace account {
struct account_info_t;
}
namespace config {
class config_provider_t;
}

namespace app {

class ipc_registry_t;
class ipc_socket_t;
class framed_packet_writer_t;
class connect_request_packet_t;
class service_core_t;
class session_request_packet_t;

class i_outgoing_session_runner_t {
 public:
  virtual ~i_outgoing_session_runner_t() = default;
  // Runs the session on the link's fiber and returns when it ended. Sets
  // `host.host_kind` once the host knows what it runs.
  virtual void run_outgoing(service_core_t& core, session_entry_t& host, ipc_socket_t& socket,
                            framed_packet_writer_t& writer,
                            const connect_request_packet_t& request) = 0;
};

// A direct connection may be tried: the request does not ask for the relay
// only and "tq.tqnet.direct" is not false (read as every bool setting is;
// missing or unreadable counts as true).
bool outgoing_direct_allowed(config::config_provider_t* provider,
                             const connect_request_packet_t& request);

// Answers 0x0b result_not_supported; the host counts as an outgoing
// session until the link closes. Logs to `log`, which outlives it.
class null_outgoing_session_runner_t : public i_outgoing_session_runner_t {
 public:
  explicit null_outgoing_session_runner_t(base::logger_t& log) : log_(log) {}
  void run_outgoing(service_core_t& core, session_entry_t& host, ipc_socket_t& socket,
                    framed_packet_writer_t& writer,
                    const connect_request_packet_t& request) override;

 private:
  base::logger_t& log_;
};

// Outcome codes of an incoming run, as the login back-off reads them.
enum incoming_outcome_t : std::uint32_t {
  // The run ended before any login was tried (also the stand-in's outcome).
  incoming_outcome_none = 0,
  // 2, 6 and 7 are failed logins; 8 to 11 successful ones; the rest change nothing.
  incoming_outcome_first_failed = 2,
  incoming_outcome_first_success = 8,
  incoming_outcome_last_success = 11,
};

// An admitted session request as the admission hands it to the host.
struct admitted_request_t {
  // The connection and its send buffer, owned by the admission's fiber
  // (the run's fiber); both outlive the run. The buffer has the session
  // request and the RPC handshake factories registered and is receiving.
  tqnet::nyx_socket_ref_t socket;
  tqnet::send_buffer_ref_t buffer;
  // The first packet, whole: identity, capabilities, options (properties),
  // session kind word, request flags and request id.
  const session_request_packet_t* request = nullptr;
  // The negotiated protocol version (1 to 4).
  std::uint32_t version = 0;
  // True in the per-user service.
  bool per_user = false;
  // What the transport vouches for: the relay's peer record, or for a
  // direct link only the certificate (client id 0). Use this, never the
  // identity the request asserts, for access decisions.
  tqnet::peer_info_t peer;
  // A support request whose permit names this peer: nobody is asked.
  bool support_permitted = false;
};

// Serves a registered client link after its hello, until the link closes
// (the service message handler).
class i_client_link_handler_t {
 public:
  virtual ~i_client_link_handler_t() = default;
  virtual void serve(service_core_t& core, const ipc_process_info_t& peer, ipc_socket_t& socket,
                     framed_packet_writer_t& writer) = 0;
  // In a fiber, when the service stops: what the handler runs ends.
  virtual void stop(service_core_t& core) { static_cast<void>(core); }
  // The user's account information (the handler keeps the users' cache);
  // false when there is none.
  virtual bool account_info(service_core_t& core, std::uint32_t user,
                            account::account_info_t& out) {
    static_cast<void>(core);
    static_cast<void>(user);
    static_cast<void>(out);
    return false;
  }
};

// Stands in for the service message handler: keeps the connection entry in
// `registry`, sends what the core posts, passes a client's settings change
// on, and tells a frontend the state of the relay connection `relay` gives
// (empty while offline). The registry and the log outlive it.
class null_client_link_handler_t : public i_client_link_handler_t {
 public:
  using relay_source_t = std::function<tqnet::main_relay_conn_ref_t()>;
  null_client_link_handler_t(ipc_registry_t& registry, relay_source_t relay, base::logger_t& log)
      : registry_(registry), relay_(std::move(relay)), log_(log) {}
  void serve(service_core_t& core, const ipc_process_info_t& peer, ipc_socket_t& socket,
             framed_packet_writer_t& writer) override;

 private:
  ipc_registry_t& registry_;
  relay_source_t relay_;
  base::logger_t& log_;
};

class i_incoming_session_runner_t {
 public:
  virtual ~i_incoming_session_runner_t() = default;
  // Runs the session on the connection's fiber and returns its outcome
  // when it ended. `host` is listed in the core's sessions for the whole
  // run; the runner sets `host.host_kind` (1) and, once known, the user id
  // and session number. Socket exceptions may leave the run.
  virtual std::uint32_t run_incoming(service_core_t& core, session_entry_t& host,
                                     const admitted_request_t& session) = 0;
};

// Answers 0x02 {5, desk_rt_internal_error} on queue 3, logs to `log` (which
// outlives it) that no host is built and ends with incoming_outcome_none:
// never a success, never a counted failure.
class null_incoming_session_runner_t : public i_incoming_session_runner_t {
 public:
  explicit null_incoming_session_runner_t(base::logger_t& log) : log_(log) {}
  std::uint32_t run_incoming(service_core_t& core, session_entry_t& host,
                             const admitted_request_t& session) override;

 private:
  base::logger_t& log_;
};

}  // namespace app
