// The packets that tie a session link to a session the service announced
// (0xa0 on the backend's service link, 0xa1 first on the session link), as a
// backend reads them from another process.

#include "fuzz/session_packet_fuzz_util.h"
#include "protocol/session/session_ticket_packets.h"

namespace {

base::prot::packet_registry_t* make_registry() {
  auto* registry = new base::prot::packet_registry_t();
  registry->add_factory(0xa0, base::prot::make_packet_factory<app::session_announce_packet_t>());
  registry->add_factory(0xa1, base::prot::make_packet_factory<app::session_ticket_packet_t>());
  return registry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  static base::prot::packet_registry_t* registry = make_registry();
  fuzz::read_packet_stream(*registry, data, static_cast<uint32_t>(size));
  return 0;
}
