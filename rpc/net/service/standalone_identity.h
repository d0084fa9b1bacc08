#pragma once
// The identity provider of a service run on its own: its own configuration
// layers, TLS library, connection manager and accepting socket. Building it
// waits (bounded) for the first registration with the relay network.

#include <cstdint>

#include "base/crypto/tls_init.h"
#include "base/logging/logger.h"
#include "base/strings/string.h"
#include "config/store/config_item.h"
#include "relay/link/main_relay_conn.h"
#include "relay/socket/conn_manager.h"
#include "relay/socket/nyx_socket.h"
#include "relay/socket/nyx_socket_manager_source.h"
#include "rpc/net/service/host_identity.h"
#include "rpc/net/service/standalone_config.h"

namespace quiver_impl {

class tqnet_standalone_identity_t final : public tqnet_identity_common_t {
 public:
  // On the service fiber, whose messages it receives while it waits: the
  // wait ends at status 4 (registered), status 3 (a failure) or after
  // `option` ms plus the retry timer's first second. Messages of others
  // that arrive meanwhile are posted back to the fiber in their order.
  tqnet_standalone_identity_t(std::uint32_t flags, tqnet_provider_listener_t* listener,
                              std::uint32_t option);
  // Tests: the configuration in `directory` instead of the framework's.
  tqnet_standalone_identity_t(std::uint32_t flags, tqnet_provider_listener_t* listener,
                              std::uint32_t option, const base::string_t& directory);
  ~tqnet_standalone_identity_t() override;
  tqnet_standalone_identity_t(const tqnet_standalone_identity_t&) = delete;
  tqnet_standalone_identity_t& operator=(const tqnet_standalone_identity_t&) = delete;

  tqnet::connection_mgr_t* connection_manager() override { return &manager_; }
  tqnet::nyx_socket_t* accept_socket() override { return socket_.get(); }
  std::uint32_t own_client_id() override;
  tqnet::i_nyx_conn_source_t* connection_source() override { return &source_; }

  config::config_provider_t& configuration() { return config_.provider(); }

 private:
  void wait_for_registration(std::uint32_t option);
  // The accepting worker runs exactly while registered.
  void on_registration(bool registered) override { set_accepting(registered); }
  void set_accepting(bool on);

  standalone_config_t config_;
  base::tls_library_t tls_;
  tqnet::connection_mgr_t manager_;
  tqnet::manager_conn_source_t source_;
  bool accepting_ = false;
  tqnet::nyx_socket_ref_t socket_;
  config::config_item_t<std::uint32_t> client_id_;
};

}  // namespace quiver_impl
