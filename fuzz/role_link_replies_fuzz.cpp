// Packets a role process reads from the service that no other target
// reads: the Wake-on-LAN answer (0x4c), the recording record (0x7c), the
// backend's notice (0x50) and the control client's key table (0x6f).

#include "fuzz/session_packet_fuzz_util.h"
#include "protocol/service/capability_packets.h"
#include "protocol/service/link_packets.h"
#include "protocol/service/role_packets.h"
#include "protocol/service/screen_recording_packets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::read_packets_of<app::wol_reply_packet_t, app::recording_record_packet_t,
                               app::session_packet_50_t, app::key_table_packet_t>(data, size);
}
