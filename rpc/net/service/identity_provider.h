#pragma once
// Who this machine is on the relay network: whether it is registered, under
// which client id, and the connection manager and accept socket the RPC
// service uses. The service hands the provider every fiber message it does
// not take itself.

#include <cstdint>

#include "fiber/msg.h"

namespace tqnet {
class connection_mgr_t;
class nyx_socket_t;
}  // namespace tqnet

namespace quiver_impl {

// The service's callbacks.
class tqnet_provider_listener_t {
 public:
  virtual ~tqnet_provider_listener_t() = default;
  virtual void on_registration_changed(bool registered) = 0;
  virtual void on_incoming() = 0;
};

class tqnet_identity_provider_t {
 public:
  virtual ~tqnet_identity_provider_t() = default;
  // When not registered, asks the main relay connection to reconnect.
  virtual void poke() = 0;
  // True when the message was the provider's.
  virtual bool filter_message(const fiber::msg_ref_t& msg) = 0;
  virtual tqnet::connection_mgr_t* connection_manager() = 0;
  virtual tqnet::nyx_socket_t* accept_socket() = 0;
  virtual bool is_registered() = 0;
  // The setting "tq.tqnet.id" from the highest location that has it.
  virtual std::uint32_t own_client_id() = 0;
};

}  // namespace quiver_impl
