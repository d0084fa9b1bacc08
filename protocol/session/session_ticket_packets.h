#pragma once
// The pair of packets that ties a session link to a session the service
// announced. The service announces the session to the backend over the
// backend's own service link; the session host presents the same secret as
// the first frame on the session link. A backend takes a session link only
// when the two match, so no other local process can slip a session in.

#include <cstdint>

#include "base/memory/blob.h"
#include "protocol/session/field_helpers.h"

namespace app {

inline constexpr std::uint32_t session_secret_size = 32;

// A session id (the host's, for logs) and the secret of one session link.
template <std::uint16_t header>
class session_secret_packet_t
    : public tqnet::fields_packet_t<session_secret_packet_t<header>, header> {
 public:
  session_secret_packet_t() = default;
  session_secret_packet_t(std::uint32_t session_id, const base::auto_blob_t& secret)
      : session_id(session_id), secret(secret) {}
  explicit session_secret_packet_t(base::prot::data_reader_t& reader) { this->read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u32(session_id).buf(secret);
  }

  std::uint32_t session_id = 0;
  base::auto_blob_t secret;
};

// 0xa0, service -> backend on the backend's service link.
using session_announce_packet_t = session_secret_packet_t<0xa000>;
// 0xa1, session host -> backend: the first frame on the session link.
using session_ticket_packet_t = session_secret_packet_t<0xa100>;

}  // namespace app
