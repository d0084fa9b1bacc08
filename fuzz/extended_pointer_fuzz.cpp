// The extended pointer reader: stated header and point lengths, skipped
// extra bytes, merged point ids.

#include "fuzz/session_packet_fuzz_util.h"
#include "protocol/peer/input_packets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  base::prot::packet_registry_t registry;
  registry.add_factory(0x44, base::prot::make_packet_factory<app::extended_pointer_packet_t>());
  registry.add_factory(0x10, base::prot::make_packet_factory<app::pointer_packet_t>());
  fuzz::read_packet_stream(registry, data, static_cast<uint32_t>(size));
  return 0;
}
