#pragma once
// Who this machine is on the relay network: whether it is registered, under
// which client id, and the connection manager and accept socket the RPC
// service uses. The service hands the provider every fiber message it does
// not take itself; the provider lives on that one fiber and takes no locks.

#include <cstdint>

#include "fiber/msg.h"

namespace tqnet {
class connection_mgr_t;
class nyx_socket_t;
class i_nyx_conn_source_t;
}  // namespace tqnet

namespace quiver_impl {

// The service's callbacks, made on the service fiber from filter_message.
class tqnet_provider_listener_t {
 public:
  virtual ~tqnet_provider_listener_t() = default;
  // Only a change of the registered state is told.
  virtual void on_registration_changed(bool registered) = 0;
  // A peer's connection waits in the accept socket's queue: accept it with
  // a new socket over connection_source() and start_accept(*accept_socket()).
  virtual void on_incoming() = 0;
};

class tqnet_identity_provider_t {
 public:
  virtual ~tqnet_identity_provider_t() = default;
  // When not registered, asks the main relay connection to reconnect.
  virtual void poke() = 0;
  // True when the message was the provider's (registration states, and
  // accept notices of its accept socket).
  virtual bool filter_message(const fiber::msg_ref_t& msg) = 0;
  // Not owned by the caller; may be null for a host provider built without.
  virtual tqnet::connection_mgr_t* connection_manager() = 0;
  virtual tqnet::nyx_socket_t* accept_socket() = 0;
  virtual bool is_registered() = 0;
  // The setting "tq.tqnet.id" from the highest location that has it.
  virtual std::uint32_t own_client_id() = 0;
  // What the service's own sockets (connect and accept) are built over:
  // the connection manager's registries. Null without a connection manager.
  virtual tqnet::i_nyx_conn_source_t* connection_source() = 0;
};

}  // namespace quiver_impl
