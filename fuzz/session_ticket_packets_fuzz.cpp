// The packets that tie a session link to a session the service announced
// (0xa0 on the backend's service link, 0xa1 first on the session link), as a
// backend reads them from another process.

#include "fuzz/session_packet_fuzz_util.h"
#include "protocol/session/session_ticket_packets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::read_packets_of<app::session_announce_packet_t, app::session_ticket_packet_t>(data,
                                                                                             size);
}
