#pragma once
// What a virtual-connection link needs of this client's listening sockets
// to punch a hole to a peer: whether it listens at all, the local endpoints
// to announce, and where a punched TCP connection goes once accepted. The
// peer links' listening sockets provide it.

#include "net/address/net_address.h"
#include "net/packets/field_records.h"
#include "net/tcp_socket.h"

namespace tqnet {

class i_punch_listening_t {
 public:
  virtual ~i_punch_listening_t() = default;
  virtual bool is_listening_enabled() = 0;
  virtual ip_endpoint_list_t local_punch_candidates(const net_address_t& public_address,
                                                    const net_address_t& local_address) = 0;
  // The socket is still attached to the calling fiber.
  virtual void on_punch_accepted(const tcp_socket_ref_t& socket) = 0;
};

}  // namespace tqnet
