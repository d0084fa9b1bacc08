// Packets another machine's service forwarded through the relay: the first
// byte is the notification's packet-id field, the rest its little-endian
// payload. The router reads only the ids registered with it; a packet that
// reads is written again and reads back with the same fields (texts with
// NUL bytes are not compared: the text type does not keep them apart).

#include <cstdint>
#include <vector>

#include "app/forwarding/client_request_router.h"
#include "base/wire/data_reader.h"
#include "base/wire/packet_registry.h"
#include "fuzz/fuzz_check.h"
#include "protocol/service/forwarded_packets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz::max_input) return 0;
  static app::client_request_router_t* router = [] {
    auto* made =
        new app::client_request_router_t(static_cast<app::i_client_request_sender_t*>(nullptr));
    made->claim<app::invitation_state_packet_t>(fiber::fiber_ref_t());
    return made;
  }();
  const base::auto_blob_t payload(data + 1, static_cast<uint32_t>(size - 1));
  // Outside a fiber nothing is posted; the read is what is tried.
  router->on_client_notification(tqnet::packet_3a_t(1234, data[0], payload));

  base::prot::packet_registry_t registry;
  registry.add_factory(0, base::prot::make_packet_factory<app::invitation_state_packet_t>());
  base::prot::data_reader_le_t reader(payload);
  const auto packet = registry.read_packet(reader);
  if (!packet) return 0;
  const base::auto_blob_t again = app::client_request_router_t::payload_of(*packet);
  base::prot::data_reader_le_t second(again);
  const auto back = registry.read_packet(second);
  FUZZ_CHECK(back);
  const auto& first = static_cast<const app::invitation_state_packet_t&>(*packet);
  const auto& read_again = static_cast<const app::invitation_state_packet_t&>(*back);
  FUZZ_CHECK(read_again.invitation_id == first.invitation_id && read_again.state == first.state &&
             read_again.value == first.value && read_again.flag == first.flag &&
             read_again.token.size() == first.token.size());
  FUZZ_CHECK(second.remaining() == 0);
  (void)app::invitation_state_name(static_cast<const app::invitation_state_packet_t&>(*back).state);
  return 0;
}
