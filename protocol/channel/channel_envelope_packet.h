#pragma once
// Packet 0x03: one serialised packet (its id byte and fields) with the send
// queue, tag, channel and flags it travels with between a session process
// and the service.

#include <cstdint>

#include "base/memory/byte_buffer.h"
#include "base/wire/packet.h"
#include "base/wire/packet_registry.h"

namespace app {

class channel_envelope_packet_t : public tqnet::packet_t {
 public:
  static constexpr std::uint16_t header_word = 0x0300;
  // The peer connection's send buffer has queues 0 to 10.
  static constexpr std::uint8_t queue_count = 11;

  channel_envelope_packet_t() : packet_t(header_word) {}
  // An envelope naming a queue the send buffer lacks is refused like a
  // truncated one, so no receiver ever indexes with it.
  explicit channel_envelope_packet_t(base::prot::data_reader_t& reader);

  void write_fields(base::prot::data_writer_t& writer) const override;

  static base::prot::packet_factory_t factory() {
    return base::prot::make_packet_factory<channel_envelope_packet_t>();
  }
  static bool valid_queue(std::uint32_t queue) { return queue < queue_count; }

  base::byte_buffer_t payload;
  std::uint8_t queue = 0;
  std::uint8_t tag = 0;
  std::uint32_t channel_id = 0;
  std::uint32_t flags = 0;
};

}  // namespace app
