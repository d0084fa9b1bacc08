#pragma once
// What the combined socket needs of the connection manager: the routing
// tables, the listening sockets and the shared connections with their use
// counts. The manager provides it; tests give connections of their own.

#include <cstdint>

#include "base/memory/blob.h"
#include "net/address/net_address.h"
#include "net/packets/relay_group.h"
#include "relay/link/main_relay_conn.h"
#include "relay/vconn/client_conn.h"
#include "relay/vconn/vconn_conn.h"
#include "relay/vconn/vconn_routing.h"

namespace tqnet {

class i_nyx_conn_source_t {
 public:
  virtual ~i_nyx_conn_source_t() = default;

  virtual vconn_routing_t* routing() = 0;
  virtual void start_listening() = 0;
  // The port of this client's own listening sockets.
  virtual std::uint16_t listen_port() = 0;
  // `fingerprint`: the certificate the relay named for the peer (pinned).
  virtual void expect_punched_peer(const net_address_t& address, std::uint8_t role,
                                   const base::auto_blob_t& fingerprint = base::auto_blob_t()) = 0;

  // The main relay connection; never released.
  virtual main_relay_conn_ref_t get_relay_conn() = 0;
  // The main relay connection when the group is the main relay's, else a
  // relay-server connection with one use more.
  virtual vconn_conn_ref_t get_relay_server_conn(const relay_group_t& group) = 0;
  // One use more each; empty when there is none to be had. `fingerprint`:
  // the certificate the relay named for the peer (pinned), or empty.
  virtual client_conn_ref_t get_direct_conn(const net_address_t& address,
                                            const base::auto_blob_t& fingerprint) = 0;
  virtual client_conn_ref_t get_managed_conn(const base::auto_blob_t& fingerprint,
                                             std::uint32_t client_id, std::uint8_t role) = 0;
  // The role in hole punching (0 selects the link, 1 waits for the
  // selection) of a managed connection from get_managed_conn; the punch
  // expectation for that peer takes it. `vconn_role` when unknown.
  virtual std::uint8_t punch_role(client_conn_t* managed, std::uint8_t vconn_role) {
    (void)managed;
    return vconn_role;
  }
  // The listed connection with one use more; empty when it is gone.
  virtual client_conn_ref_t acquire_client_conn(const client_conn_t* connection) = 0;
  virtual void release_conn(packet_conn_t* connection) = 0;
  // Starts the hole puncher of a managed connection; its punched connects
  // wait `punch_delay_ms`.
  virtual void set_candidates(client_conn_t* managed, std::uint16_t port,
                              const ip_endpoint_list_t& candidates,
                              std::uint32_t punch_delay_ms) = 0;
};

}  // namespace tqnet
