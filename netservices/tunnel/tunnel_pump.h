#pragma once
// Carries one tunnel connection's bytes between its TCP socket and the
// session's tunnel packets until both ends are done: what the socket gives
// goes out as numbered data packets (while the send buffer has room and the
// peer's window is open), what the peer sends is written to the socket in
// order, all of it, also after the peer's end. Runs in the fiber that owns
// the socket.
//
// Two pumps of this kind talk a little more than data and close over the
// same packets: each opens with an empty data packet (it returns credit and
// carries half-closes), an empty data packet after that gives the sender a
// quantum of credit back, a first close says the sender's direction ended
// (the other stays open) and a second one ends the connection at once. A
// peer that opens otherwise gets the plain form: no window, one close.

#include <cstdint>

#include "base/logging/logger.h"
#include "net/tcp_socket.h"
#include "netservices/tunnel/tcp_tunnel_links.h"
#include "netservices/tunnel/tunnel_pump_limits.h"

namespace app {

// `room`: tunnel data fits the send buffer now.
void run_tunnel_pump(i_tunnel_link_t& link, bool room, tqnet::tcp_socket_t& socket,
                     std::uint64_t id, base::logger_t& logger,
                     const tunnel_pump_limits_t& limits = {});

}  // namespace app
