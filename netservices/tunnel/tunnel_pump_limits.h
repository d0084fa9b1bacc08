#pragma once
// The bounds a tunnel connection's pump and its flow keep to.

#include <cstdint>

namespace app {

struct tunnel_pump_limits_t {
  // Bytes read per readiness notice, one data packet each.
  std::uint32_t read_chunk = 20000;
  // Bytes from the peer not yet taken by the socket; past it the
  // connection ends with a close packet (a peer ignoring its window).
  std::uint32_t write_bound = 4u << 20;
  // Bytes sent and not yet credited back after which reading waits.
  std::uint32_t window = 2u << 20;
  // Bytes written to the socket per credit given back.
  std::uint32_t credit_quantum = 256u << 10;
  // How long a peer that said nothing yet may take to say what it speaks;
  // then it counts as plain. Longer than the far end's connect deadline.
  std::uint32_t peer_wait_ms = 20000;
};

}  // namespace app
