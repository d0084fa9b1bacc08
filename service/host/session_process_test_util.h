#pragma once
// The session process's end of a real IPC link as tests play it: it listens
// in the namespace as this process, takes the host's link and decodes what
// the host sends in the start handshake.
//
// Included by tests only.

#include <cstdint>

#include "app/ipc/framed_packet_writer.h"
#include "app/ipc/ipc_namespace.h"
#include "app/ipc/ipc_socket.h"
#include "net/net_test_util.h"
#include "protocol/session/host_link_packets.h"
#include "protocol/session/session_ticket_packets.h"
#include "protocol/session/setup_packets.h"

namespace app::test {

inline base::upid_t this_process() { return base::upid_t(base::current_pid()); }

template <class P>
void decode(framed_packet_writer_t& writer, std::uint8_t id) {
  writer.registry().add_factory(id, base::prot::make_packet_factory<P>());
  writer.set_handler(id, [](framed_packet_writer_t& from, const tqnet::packet_ref_t& packet) {
    return tqnet::make_packet_msg<P>(&from, packet, 0, 0);
  });
}

// Waits for the host's connect request on `listener` and takes it on `link`.
inline bool accept_host(ipc_namespace_t& ns, ipc_socket_t& listener, ipc_socket_t& link,
                        std::uint32_t ms = 5000) {
  if (!tqnet::test::receive_matching(
          [&](const fiber::msg_ref_t& m) {
            return tqnet::endpoint_event<ipc_socket_t::accept_msg_t>(&listener, m) != nullptr;
          },
          ms)) {
    return false;
  }
  link.accept(ns, listener);
  return true;
}

// The ticket, the session start, the permissions answer and the peer
// connection.
inline void decode_start_handshake(framed_packet_writer_t& writer) {
  decode<session_ticket_packet_t>(writer, 0xa1);
  decode<session_start_packet_t>(writer, 0x02);
  decode<session_permissions_packet_t>(writer, 0x2c);
  decode<peer_connection_packet_t>(writer, 0x10);
}

}  // namespace app::test
