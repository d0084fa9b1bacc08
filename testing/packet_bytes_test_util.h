#pragma once
// For tests that hold the client's packet classes against the test relay's
// own byte layer: a packet's bytes as a link carries them.

#include "base/memory/byte_buffer.h"
#include "base/wire/data_writer.h"
#include "base/wire/packet.h"
#include "testing/relay_wire.h"

namespace testing {

// The type byte, then the fields big-endian.
inline bytes_t bytes_of_packet(const tqnet::packet_t& packet) {
  base::byte_buffer_t buffer;
  {
    base::prot::data_writer_be_t writer(buffer);
    writer.write_u8(packet.id());
    packet.write_fields(writer);
  }
  const std::uint8_t* at = buffer.peek(buffer.size());
  return bytes_t(at, at + buffer.size());
}

}  // namespace testing
