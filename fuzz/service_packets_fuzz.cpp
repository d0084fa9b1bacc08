// The service and session-process link packets, with the tables the
// service and the session processes install. The first byte picks the
// registry: the role-process link, a session host's session-process link,
// the frontend with its outgoing session's handlers and LAN discovery, the
// incoming session's handlers, or the telemetry connection. Every packet read is written and read
// back as the same class (but for the receive-only classes, which are only read).

#include <cstdint>
#include <vector>

#include "base/wire/data_reader.h"
#include "base/wire/packet_registry.h"
#include "fuzz/session_packet_fuzz_util.h"
#include "protocol/service/discovery_packets.h"
#include "protocol/service/link_packets.h"
#include "protocol/service/packet_registrations.h"

namespace {

// Read, never written, on these registries.
bool receive_only(int group, std::uint8_t id) { return (group == 0 && id == 0x4a) || group == 4; }

base::prot::packet_registry_t* make_registry(int group) {
  if (group == 0) {
    auto* table = new app::service_packet_table_t();
    table->register_set(app::registration_set_t::role_link_accept);
    table->register_set(app::registration_set_t::role_link_serve);
    table->register_type(*app::find_service_packet_type(app::service_link_t::role_process, 0x64));
    // The first packet of a client and the service's refusal of a second instance.
    table->registry().add_factory(
        0x06, base::prot::make_packet_factory<app::client_properties_packet_t>());
    table->registry().add_factory(0x2a,
                                  base::prot::make_packet_factory<app::single_instance_packet_t>());
    return &table->registry();
  }
  if (group == 1) {
    auto* table = new app::service_packet_table_t();
    table->register_set(app::registration_set_t::session_process,
                        app::screen_recording_session_kind);
    table->register_set(app::registration_set_t::playback_session);
    table->register_type(
        *app::find_service_packet_type(app::service_link_t::session_process, 0x43));
    return &table->registry();
  }
  auto* registry = new base::prot::packet_registry_t();
  const app::decoder_set_t sets[] = {app::decoder_set_t::outgoing_session,
                                     app::decoder_set_t::incoming_session,
                                     app::decoder_set_t::telemetry};
  app::bind_decoders(*registry, sets[group - 2]);
  if (group == 2) {
    app::bind_decoders(*registry, app::decoder_set_t::application_objects);
    app::bind_decoders(*registry, app::decoder_set_t::frontend);
    // LAN discovery as the frontend reads it.
    registry->add_factory(0x41, base::prot::make_packet_factory<app::discovery_hosts_packet_t>());
    registry->add_factory(0x46, base::prot::make_packet_factory<app::discovery_state_packet_t>());
    registry->add_factory(0x4d, base::prot::make_packet_factory<app::discovery_host_packet_t>());
  }
  return registry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz::max_input) return 0;
  static base::prot::packet_registry_t* registries[5] = {
      make_registry(0), make_registry(1), make_registry(2), make_registry(3), make_registry(4)};
  const int group = data[0] % 5;
  base::prot::packet_registry_t& registry = *registries[group];
  base::prot::data_reader_be_t reader(data + 1, static_cast<uint32_t>(size - 1));
  // Every packet takes at least its id byte, so the loop is bounded.
  while (!reader.failed() && reader.remaining() != 0) {
    const uint32_t before = reader.position();
    const std::uint8_t id = data[1 + before];
    const base::auto_acquire_t<tqnet::packet_t> packet = registry.read_packet(reader);
    if (!packet) break;
    FUZZ_CHECK(packet->id() == id);
    FUZZ_CHECK(reader.position() > before);
    if (receive_only(group, id)) continue;
    // Written and read back: the same class, from exactly its bytes.
    const std::vector<uint8_t> first = fuzz::written(registry, *packet);
    base::prot::data_reader_be_t back(first.data(), static_cast<uint32_t>(first.size()));
    const base::auto_acquire_t<tqnet::packet_t> again = registry.read_packet(back);
    FUZZ_CHECK(again && again->header() == packet->header());
    FUZZ_CHECK(!back.failed() && back.remaining() == 0);
  }
  return 0;
}
