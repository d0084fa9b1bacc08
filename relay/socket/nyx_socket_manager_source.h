#pragma once
// The connection manager as the combined socket's source of connections.
// Relay-server, direct and managed connections come from the manager's
// registries; the main relay connection serves its own relay's group; the
// listening sockets and punch expectations are the manager's.

#include "relay/socket/conn_manager.h"
#include "relay/socket/nyx_conn_source.h"

namespace tqnet {

class manager_conn_source_t : public i_nyx_conn_source_t {
 public:
  explicit manager_conn_source_t(connection_mgr_t* manager) : manager_(manager) {}

  vconn_routing_t* routing() override { return manager_; }
  void start_listening() override { manager_->start_listening(); }
  std::uint16_t listen_port() override { return manager_->listen_port(); }
  void expect_punched_peer(const net_address_t& address, std::uint8_t role,
                           const base::auto_blob_t& fingerprint = base::auto_blob_t()) override {
    manager_->expect_punched_peer(address, role, fingerprint);
  }
  main_relay_conn_ref_t get_relay_conn() override { return manager_->get_relay_conn(); }
  vconn_conn_ref_t get_relay_server_conn(const relay_group_t& group) override;
  client_conn_ref_t get_direct_conn(const net_address_t& address,
                                    const base::auto_blob_t& fingerprint) override {
    return client_conn_ref_t(manager_->get_direct_conn(address, fingerprint));
  }
  client_conn_ref_t get_managed_conn(const base::auto_blob_t& fingerprint, std::uint32_t client_id,
                                     std::uint8_t role) override {
    return client_conn_ref_t(manager_->get_managed_conn(fingerprint, client_id, role));
  }
  std::uint8_t punch_role(client_conn_t* managed, std::uint8_t vconn_role) override;
  client_conn_ref_t acquire_client_conn(const client_conn_t* connection) override;
  void release_conn(packet_conn_t* connection) override;
  void set_candidates(client_conn_t* managed, std::uint16_t port,
                      const ip_endpoint_list_t& candidates, std::uint32_t punch_delay_ms) override;

 private:
  connection_mgr_t* manager_;
};

}  // namespace tqnet
