#pragma once
// Packet classes for the tests of the registry, handler table and dispatcher.

#include <atomic>
#include <cstdint>

#include "base/strings/string.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "base/wire/packet.h"

namespace base::test {

// Counts live packets, so that tests see every built packet freed.
inline std::atomic<int> live_packets{0};

// A class with a revision: revision byte, u32 value, string text.
class sample_packet_t : public tqnet::packet_t {
 public:
  static constexpr uint16_t header_word = 0x4102;

  sample_packet_t(uint32_t value, const char* text)
      : packet_t(header_word), value(value), text(text) {
    ++live_packets;
  }
  explicit sample_packet_t(prot::data_reader_t& reader) : packet_t(header_word) {
    read_revision(reader);
    reader.read_u32(value);
    reader.read_string(text);
    ++live_packets;
  }
  ~sample_packet_t() override { --live_packets; }

  void write_fields(prot::data_writer_t& writer) const override {
    write_revision(writer);
    writer.write_u32(value);
    writer.write_string(text);
  }

  uint32_t value = 0;
  string_t text;
};

// A class without a revision: a u16 only.
class plain_packet_t : public tqnet::packet_t {
 public:
  static constexpr uint16_t header_word = 0x0700;

  explicit plain_packet_t(uint16_t value) : packet_t(header_word), value(value) { ++live_packets; }
  explicit plain_packet_t(prot::data_reader_t& reader) : packet_t(header_word) {
    reader.read_u16(value);
    ++live_packets;
  }
  ~plain_packet_t() override { --live_packets; }

  void write_fields(prot::data_writer_t& writer) const override { writer.write_u16(value); }

  uint16_t value = 0;
};

}  // namespace base::test
