// The frame update reader: tile bit-packing, format escape, offset pairs
// and planes from untrusted bytes.

#include "fuzz/session_packet_fuzz_util.h"
#include "protocol/peer/desktop_packets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  base::prot::packet_registry_t registry;
  registry.add_factory(0x0b, base::prot::make_packet_factory<app::frame_update_packet_t>());
  fuzz::read_packet_stream(registry, data, static_cast<uint32_t>(size));
  return 0;
}
