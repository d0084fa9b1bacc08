// The packets the session host sends to the session process about the peer
// link (0x10, 0x11, 0x05, 0x28), read as the session's IPC endpoint reads them.

#include "fuzz/session_packet_fuzz_util.h"
#include "protocol/session/host_link_packets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::read_packets_of<app::peer_connection_packet_t, app::link_stats_packet_t,
                               app::link_state_packet_t, app::process_quit_packet_t>(data, size);
}
