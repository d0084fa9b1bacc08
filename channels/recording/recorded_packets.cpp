#include "channels/recording/recorded_packets.h"

#include "base/error/exception.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "protocol/peer/auth_packets.h"
#include "protocol/peer/desktop_packets.h"
#include "protocol/peer/feature_packets.h"

namespace app {

namespace {

template <class packet_class_t>
void add(base::prot::packet_registry_t& registry) {
  registry.add_factory(packet_class_t::type_id, base::prot::make_packet_factory<packet_class_t>());
}

}  // namespace

void register_stream_control(base::prot::packet_registry_t& registry) {
  add<feature_control_packet_t>(registry);
}

void register_image_stream(base::prot::packet_registry_t& registry, bool unnumbered) {
  register_stream_control(registry);
  add<display_list_packet_t>(registry);
  add<session_packet_0a_b_t>(registry);
  add<frame_update_packet_t>(registry);
  if (!unnumbered) return;
  add<session_packet_14_b_t>(registry);
  add<session_packet_18_t>(registry);
  add<session_packet_1b_t>(registry);
  add<session_capabilities_packet_t>(registry);
}

void register_audio_stream(base::prot::packet_registry_t& registry) {
  register_stream_control(registry);
  add<audio_data_packet_t>(registry);
}

void register_picture_size(base::prot::packet_registry_t& registry) {
  register_stream_control(registry);
  add<session_packet_0a_b_t>(registry);
}

base::auto_acquire_t<tqnet::packet_t> parse_packet(base::prot::packet_registry_t& registry,
                                                   const std::uint8_t* bytes,
                                                   std::uint32_t length) {
  if (length == 0 || !registry.has_factory(bytes[0])) return {};
  base::prot::data_reader_be_t reader(bytes, length);
  try {
    base::auto_acquire_t<tqnet::packet_t> packet = registry.read_packet(reader);
    if (reader.failed()) return {};
    return packet;
  } catch (const base::exception_t&) {
    return {};
  }
}

bool has_sequence(const tqnet::packet_t& packet) { return packet.has_channel(); }

std::uint8_t sequence_of(const tqnet::packet_t& packet) {
  return static_cast<std::uint8_t>(packet.channel_id());
}

void set_sequence(tqnet::packet_t& packet, std::uint8_t number) { packet.set_channel_id(number); }

std::uint8_t part_count_of(const tqnet::packet_t& packet) {
  const auto* frame = dynamic_cast<const frame_update_packet_t*>(&packet);
  if (!frame || frame->kind == 0) return 1;
  return frame->kind;
}

std::int32_t control_kind_of(const tqnet::packet_t& packet) {
  const auto* control = dynamic_cast<const feature_control_packet_t*>(&packet);
  return control ? control->command : -1;
}

std::uint64_t control_value_of(const tqnet::packet_t& packet) {
  const auto* control = dynamic_cast<const feature_control_packet_t*>(&packet);
  return control ? control->value : 0;
}

std::uint32_t serialize_packet(const base::prot::packet_registry_t& registry,
                               const tqnet::packet_t& packet, base::byte_buffer_t& buffer) {
  buffer.clear();
  base::prot::data_writer_be_t writer(buffer);
  return registry.write_packet(packet, writer);
}

base::auto_blob_t serialize_to_blob(const base::prot::packet_registry_t& registry,
                                    const tqnet::packet_t& packet) {
  base::byte_buffer_t buffer;
  const std::uint32_t n = serialize_packet(registry, packet, buffer);
  return base::auto_blob_t(buffer.peek(n), n);
}

}  // namespace app
