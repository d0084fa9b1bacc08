// The packets the session host sends to the session process about the peer
// link (0x10, 0x11, 0x05, 0x28), read as the session's IPC endpoint reads them.

#include "fuzz/session_packet_fuzz_util.h"
#include "protocol/session/host_link_packets.h"

namespace {

base::prot::packet_registry_t* make_registry() {
  auto* registry = new base::prot::packet_registry_t();
  registry->add_factory(0x10, base::prot::make_packet_factory<app::peer_connection_packet_t>());
  registry->add_factory(0x11, base::prot::make_packet_factory<app::link_stats_packet_t>());
  registry->add_factory(0x05, base::prot::make_packet_factory<app::link_state_packet_t>());
  registry->add_factory(0x28, base::prot::make_packet_factory<app::process_quit_packet_t>());
  return registry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  static base::prot::packet_registry_t* registry = make_registry();
  fuzz::read_packet_stream(*registry, data, static_cast<uint32_t>(size));
  return 0;
}
