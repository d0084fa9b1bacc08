#pragma once
// Helpers for byte-exact packet tests: the wire form of a packet (id byte,
// then write_fields, as the registry writes it), bytes from hex text, and a
// packet read back from bytes without the registry.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/memory/byte_buffer.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "base/wire/packet.h"

namespace base::test {

using bytes_t = std::vector<uint8_t>;

// "01 0a ff" or "010aff"; any non-hex character separates.
inline bytes_t hex(const std::string& text) {
  bytes_t out;
  int high = -1;
  for (const char c : text) {
    int v = -1;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

inline bytes_t bytes_of(const byte_buffer_t& buffer) {
  return bytes_t(buffer.peek(0), buffer.peek(0) + buffer.size());
}

// The id byte, then the class's fields, big-endian.
inline bytes_t wire_of(const tqnet::packet_t& packet) {
  byte_buffer_t buffer;
  prot::data_writer_be_t writer(buffer);
  writer.write_u8(packet.id());
  packet.write_fields(writer);
  return bytes_of(buffer);
}

// A packet class read from its wire form (the id byte first, which must be
// the class's), and how the reader ended.
template <class packet_class_t>
struct read_back_t {
  std::unique_ptr<packet_class_t> packet;
  bool failed = false;
  uint32_t left = 0;  // bytes not read
};

template <class packet_class_t>
read_back_t<packet_class_t> read_as(const bytes_t& bytes) {
  prot::data_reader_be_t reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
  uint8_t id = 0;
  reader.read_u8(id);
  read_back_t<packet_class_t> out;
  out.packet = std::make_unique<packet_class_t>(reader);
  out.failed = reader.failed() || id != out.packet->id();
  out.left = reader.remaining();
  return out;
}

}  // namespace base::test
