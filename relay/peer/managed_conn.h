#pragma once
// The client connection whose link comes from hole punching: its actor
// "managed_client_conn" starts the puncher, hands it the candidates and the
// punched links the connection manager accepted, and serves virtual
// connections on the link the puncher selected. The link's certificate was
// checked against the fingerprint the relay's peer record named.

#include <cstdint>

#include "base/containers/list.h"
#include "base/logging/logger.h"
#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "net/address/net_address.h"
#include "net/packet_stream.h"
#include "net/packets/field_records.h"
#include "net/tls_context.h"
#include "relay/peer/tcp_puncher.h"
#include "relay/vconn/client_conn.h"

namespace tqnet {

class managed_client_conn_t : public client_conn_t {
 public:
  // `peer` is the peer's client id; `role` the puncher's (0 selects the
  // link, 1 waits for the selection), which the peer's end must mirror:
  // the virtual connection's that made it (0 opened it, 1 accepted it).
  managed_client_conn_t(vconn_routing_t* manager, const net_address_t& peer, std::uint8_t role,
                        const tls_context_ref_t& context,
                        const base::auto_blob_t& expected_fingerprint,
                        const base::string_t& hello_text);
  ~managed_client_conn_t() override;

  void start() override;
  void set_candidates(std::uint16_t local_port, const ip_endpoint_list_t& candidates,
                      std::uint32_t punch_delay_ms = 0);
  // A punched link from the connection manager's accept path; owned by the
  // calling fiber.
  void take_accepted(const packet_stream_ref_t& stream, const base::auto_blob_t& fingerprint);
  base::auto_blob_t peer_fingerprint() override { return fingerprint_; }
  const base::auto_blob_t& expected_fingerprint() const { return expected_; }
  const net_address_t& peer_address() const { return peer_; }
  // The puncher's role, kept after the puncher is gone; punch
  // expectations for this peer take the same.
  std::uint8_t role() const { return role_; }
  // A new role for the puncher while it has neither candidates nor links;
  // false (role unchanged) once punching has begun or the puncher is gone.
  bool set_role(std::uint8_t role);
  // Before start, for tests.
  tcp_puncher_t* puncher() const { return puncher_.get(); }

 private:
  void run();
  result_t wait_for_link();
  void release_puncher();

  base::logger_t logger_;
  tcp_puncher_ref_t puncher_;
  net_address_t peer_;
  std::uint8_t role_;
  base::auto_blob_t expected_;
  packet_stream_ref_t stream_;
  base::auto_blob_t fingerprint_;
  // Links taken before the actor started the puncher.
  struct early_link_t {
    packet_stream_ref_t stream;
    base::auto_blob_t fingerprint;
  };
  base::data::list_t<early_link_t> early_links_;
  bool running_ = false;
};

using managed_client_conn_ref_t = base::auto_acquire_t<managed_client_conn_t>;

}  // namespace tqnet
