#pragma once
// One RPC connection object as the service's fibers drive it: built on the
// fiber that serves it, connected, accepted or handed over, then served to
// its end. The network's connection objects stand behind it; tests put
// in-memory ones there.

#include <cstdint>
#include <memory>

#include "relay/socket/nyx_socket.h"
#include "relay/vconn/send_buffer.h"
#include "rpc/core/unknown.h"

namespace tqnet {
class connection_mgr_t;
class nyx_socket_t;
}  // namespace tqnet

namespace quiver_impl {

class i_tqnet_close_handler_t;
class i_tqnet_storage_provider_t;

class i_service_link_t {
 public:
  virtual ~i_service_link_t() = default;
  // The connection object the service fiber reaches through its proxy.
  virtual quiver::i_unknown_t* object() = 0;
  virtual std::uint64_t peer() = 0;
  // A quiver result code: 0 connected and accepted by the peer.
  virtual std::int32_t connect(tqnet::connection_mgr_t* manager) = 0;
  // Throws quiver::except_t when accepting cannot start.
  virtual void accept(tqnet::connection_mgr_t* manager, tqnet::nyx_socket_t* listener) = 0;
  // The type of the first handshake packet, or -1 when none came in time.
  virtual int wait_handshake() = 0;
  virtual void send_accept() = 0;
  virtual void send_reject() = 0;
  // Serves the connection until it ends.
  virtual void run() = 0;
};
using service_link_ptr_t = std::unique_ptr<i_service_link_t>;

// A peer that holds a connection open without its handshake holds a fiber
// and a socket; the service core gives a first message as long.
inline constexpr std::uint32_t default_handshake_wait_ms = 30000;

// What every connection is built with.
struct link_context_t {
  std::uint32_t flags = 0;
  std::uint64_t own_client_id = 0;
  i_tqnet_storage_provider_t* storage_provider = nullptr;
  i_tqnet_close_handler_t* close_handler = nullptr;
  std::uint32_t handshake_wait_ms = default_handshake_wait_ms;
};

class i_service_link_maker_t {
 public:
  virtual ~i_service_link_maker_t() = default;
  virtual service_link_ptr_t outgoing(const link_context_t& context, std::uint64_t peer) = 0;
  virtual service_link_ptr_t accepting(const link_context_t& context) = 0;
  virtual service_link_ptr_t handed_over(const link_context_t& context, std::uint64_t peer,
                                         const base::auto_acquire_t<tqnet::nyx_socket_t>& socket,
                                         const tqnet::send_buffer_ref_t& buffer) = 0;
};

// The network's connection objects; null while they are not built in.
i_service_link_maker_t* network_link_maker();

}  // namespace quiver_impl
