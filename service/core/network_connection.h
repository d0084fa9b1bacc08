#pragma once
// The body of a "tqnet_connection" fiber: takes the pending connection from
// the combined listener, reads its first message, hands RPC traffic to the
// network RPC service and puts a session request through the admission
// checks; a refused request gets the control code and the result packet,
// an admitted one runs as an incoming session whose outcome feeds the
// login back-off.

#include <cstdint>
#include <functional>
#include <list>

#include "base/logging/logger.h"
#include "service/core/session_entry.h"
#include "service/core/session_runners.h"
#include "service/security/login_backoff.h"

namespace config {
class config_provider_t;
}
namespace quiver_impl {
class tqnet_service_handle_t;
}
namespace tqnet {
class i_nyx_conn_source_t;
class nyx_socket_t;
}  // namespace tqnet

namespace app {

// What the routine needs of the service core (tests build their own).
struct network_connection_env_t {
  tqnet::i_nyx_conn_source_t* source = nullptr;
  tqnet::nyx_socket_t* listener = nullptr;
  config::config_provider_t* provider = nullptr;
  std::list<session_entry_t*>* sessions = nullptr;
  login_backoff_t* backoff = nullptr;
  // Null: RPC connections are dropped.
  quiver_impl::tqnet_service_handle_t* rpc = nullptr;
  std::function<std::uint32_t(session_entry_t&, const admitted_request_t&)> run_incoming;
  std::function<void(session_entry_t&)> session_closed;
  // Whether a support request's id is permitted for this vouched client id
  // (unset: for none).
  std::function<bool(const base::string_t&, std::uint32_t)> support_permitted;
  base::logger_t* log = nullptr;
  bool per_user = false;
  // An unauthenticated peer cannot hold the fiber longer than this.
  std::uint32_t first_message_ms = 30000;
  // Bound of the wait for the answers to leave before the link closes.
  std::uint32_t flush_ms = 2000;
};

void run_network_connection(network_connection_env_t& env);

// The key the back-off counts a peer under: its vouched client id, else the
// connection's address text.
backoff_peer_t backoff_peer_of(const tqnet::nyx_socket_t& socket);

}  // namespace app
