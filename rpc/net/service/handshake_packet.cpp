#include "rpc/net/service/handshake_packet.h"

namespace quiver_impl {

base::string_t tqnet_handshake_packet_t::to_string() const {
  return base::string_t::format("client_id: %llu, handshake_type: %u",
                                static_cast<unsigned long long>(client_id),
                                static_cast<unsigned>(handshake_type));
}

bool handshake_fits(const tqnet_handshake_packet_t& packet, std::uint64_t authenticated_peer,
                    bool expect_hello) {
  if (!is_valid_peer_id(authenticated_peer) || packet.client_id != authenticated_peer) return false;
  if (expect_hello) return packet.handshake_type == handshake_hello;
  return packet.handshake_type == handshake_accepted || packet.handshake_type == handshake_rejected;
}

}  // namespace quiver_impl
