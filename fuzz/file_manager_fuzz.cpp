// The file-manager records 0x28 and 0x29 and the clipboard file packets:
// per-type fields, entry lists and path lists.

#include "fuzz/session_packet_fuzz_util.h"
#include "protocol/peer/transfer_packets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  using base::prot::make_packet_factory;
  base::prot::packet_registry_t registry;
  registry.add_factory(0x28, make_packet_factory<app::file_transfer_packet_28_t>());
  registry.add_factory(0x29, make_packet_factory<app::file_transfer_packet_29_t>());
  registry.add_factory(0x11, make_packet_factory<app::session_packet_11_b_t>());
  registry.add_factory(0x16, make_packet_factory<app::clipboard_file_data_packet_t>());
  registry.add_factory(0x17, make_packet_factory<app::session_packet_17_b_t>());
  registry.add_factory(0x19, make_packet_factory<app::clipboard_file_entry_packet_t>());
  fuzz::read_packet_stream(registry, data, static_cast<uint32_t>(size));
  return 0;
}
