#pragma once
// The first packet of an RPC connection: who speaks and whether the dialled
// side takes the connection.

#include <cstdint>

#include "base/strings/string.h"
#include "base/wire/fields_packet.h"

namespace quiver_impl {

enum handshake_type_t : std::uint8_t {
  handshake_hello = 1,     // sent by the dialling side
  handshake_accepted = 2,  // the answer that takes the connection
  handshake_rejected = 3,
};

class tqnet_handshake_packet_t : public tqnet::fields_packet_t<tqnet_handshake_packet_t, 0xFF00> {
 public:
  tqnet_handshake_packet_t() = default;
  tqnet_handshake_packet_t(std::uint64_t client_id, std::uint8_t handshake_type)
      : client_id(client_id), handshake_type(handshake_type) {}
  explicit tqnet_handshake_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u64(client_id).u8(handshake_type);
  }

  // "client_id: %llu, handshake_type: %u"
  base::string_t to_string() const;

  std::uint64_t client_id = 0;
  std::uint8_t handshake_type = 0;
};

// Network client ids are 32-bit on the relay network; a larger or zero id
// cannot name a peer.
inline bool is_valid_peer_id(std::uint64_t client_id) {
  return client_id != 0 && client_id <= 0xFFFFFFFFull;
}

// The peer is the one the transport authenticated: a handshake that names
// another id, or a type that does not fit the side, is refused.
bool handshake_fits(const tqnet_handshake_packet_t& packet, std::uint64_t authenticated_peer,
                    bool expect_hello);

}  // namespace quiver_impl
