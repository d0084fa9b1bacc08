#include "relay/socket/nyx_socket_manager_source.h"

namespace tqnet {

vconn_conn_ref_t manager_conn_source_t::get_relay_server_conn(const relay_group_t& group) {
  // An empty group name: the peer's record named no group of its own.
  if (group.name.empty()) return vconn_conn_ref_t(manager_->get_relay_conn());
  return manager_->get_relay_server_conn(group);
}

std::uint8_t manager_conn_source_t::punch_role(client_conn_t* managed, std::uint8_t vconn_role) {
  if (auto* conn = dynamic_cast<managed_client_conn_t*>(managed)) return conn->role();
  return vconn_role;
}

client_conn_ref_t manager_conn_source_t::acquire_client_conn(const client_conn_t* connection) {
  packet_conn_ref_t held = manager_->acquire_conn(connection);
  return client_conn_ref_t(dynamic_cast<client_conn_t*>(held.get()));
}

void manager_conn_source_t::set_candidates(client_conn_t* managed, std::uint16_t port,
                                           const ip_endpoint_list_t& candidates,
                                           std::uint32_t punch_delay_ms) {
  // Only connections the manager listed: a managed one gets the candidates.
  const packet_conn_ref_t held = manager_->acquire_conn(managed);
  if (auto* conn = dynamic_cast<managed_client_conn_t*>(held.get()))
    conn->set_candidates(port, candidates, punch_delay_ms);
  manager_->release_conn(held);
}

void manager_conn_source_t::release_conn(packet_conn_t* connection) {
  manager_->release_conn(packet_conn_ref_t(connection));
}

}  // namespace tqnet
