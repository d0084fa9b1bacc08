#pragma once
// The identity provider of the service process: its connection manager,
// configuration and accept socket, none of them owned; and the part both
// providers share.

#include <memory>

#include "base/logging/logger.h"
#include "config/store/config_item.h"
#include "relay/link/main_relay_conn.h"
#include "relay/socket/nyx_socket_manager_source.h"
#include "rpc/net/service/identity_provider.h"

namespace quiver_impl {

// What both providers share: the registered state, told to the listener
// once per change, the reconnect request, and the accept notices of the
// provider's accept socket.
class tqnet_identity_common_t : public tqnet_identity_provider_t {
 public:
  void poke() override;
  bool filter_message(const fiber::msg_ref_t& msg) override;
  bool is_registered() override { return registered_; }

 protected:
  tqnet_identity_common_t(const char* logger_name, std::uint32_t flags,
                          tqnet_provider_listener_t* listener);
  // Subscribes the current fiber to the relay connection's state.
  void watch_relay(const tqnet::main_relay_conn_ref_t& relay);
  void unwatch_relay();
  // A change of the registered state, before the listener hears of it.
  virtual void on_registration(bool /*registered*/) {}

  base::logger_t logger_;
  tqnet_provider_listener_t* listener_;
  tqnet::main_relay_conn_ref_t relay_;
  bool registered_ = false;
};

class tqnet_host_identity_t final : public tqnet_identity_common_t {
 public:
  // On the service fiber, which it subscribes to the relay connection's
  // state (the current status arrives at once). `source` is what the
  // service's sockets are built over; without one the provider uses the
  // connection manager's registries.
  tqnet_host_identity_t(std::uint32_t flags, tqnet_provider_listener_t* listener,
                        tqnet::connection_mgr_t* manager, config::config_provider_t* config,
                        tqnet::nyx_socket_t* accept_socket,
                        tqnet::i_nyx_conn_source_t* source = nullptr);
  ~tqnet_host_identity_t() override;
  tqnet_host_identity_t(const tqnet_host_identity_t&) = delete;
  tqnet_host_identity_t& operator=(const tqnet_host_identity_t&) = delete;

  tqnet::connection_mgr_t* connection_manager() override { return manager_; }
  tqnet::nyx_socket_t* accept_socket() override { return accept_socket_; }
  std::uint32_t own_client_id() override;
  tqnet::i_nyx_conn_source_t* connection_source() override { return source_; }

 private:
  tqnet::connection_mgr_t* manager_;
  std::unique_ptr<config::config_item_t<std::uint32_t>> client_id_;
  tqnet::nyx_socket_t* accept_socket_;
  std::unique_ptr<tqnet::manager_conn_source_t> own_source_;
  tqnet::i_nyx_conn_source_t* source_;
};

}  // namespace quiver_impl
