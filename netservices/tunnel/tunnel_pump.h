#pragma once
// Carries one tunnel connection's bytes between its TCP socket and the
// session's tunnel packets until either end closes: what the socket gives
// goes out as numbered data packets (while the send buffer has room), what
// the peer sends is written to the socket in order. Runs in the fiber that
// owns the socket.

#include <cstdint>

#include "base/logging/logger.h"
#include "net/tcp_socket.h"
#include "netservices/tunnel/tcp_tunnel_links.h"

namespace app {

struct tunnel_pump_limits_t {
  // Bytes read per readiness notice, one data packet each.
  std::uint32_t read_chunk = 20000;
  // Bytes from the peer not yet taken by the socket; past it the
  // connection ends with a close packet.
  std::uint32_t write_bound = 4u << 20;
};

// `room`: tunnel data fits the send buffer now.
void run_tunnel_pump(i_tunnel_link_t& link, bool room, tqnet::tcp_socket_t& socket,
                     std::uint64_t id, base::logger_t& logger,
                     const tunnel_pump_limits_t& limits = {});

}  // namespace app
