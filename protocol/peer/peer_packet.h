#pragma once
// Bases of the session packets: a class lists its fields once in
// `template <class io_t> void fields(io_t& io)` (the notation of
// base/wire/wire.h); the base turns that into write_fields and, through
// read_from, the reader constructor. Channel classes also carry a byte that
// serves as their channel id.

#include <cstdint>

#include "base/wire/packet.h"
#include "base/wire/wire.h"

namespace app {

template <class derived_t, std::uint16_t header_value>
class fields_packet_t : public tqnet::packet_t {
 public:
  static constexpr std::uint16_t header_word = header_value;

  fields_packet_t() : packet_t(header_value) {}

  void write_fields(base::prot::data_writer_t& writer) const override {
    base::prot::write_fields_of(static_cast<const derived_t&>(*this), writer);
  }

 protected:
  void read_from(base::prot::data_reader_t& reader) {
    base::prot::read_fields_of(static_cast<derived_t&>(*this), reader);
  }
};

// The byte `channel` is the packet's channel id (channel kind 1).
template <class derived_t, std::uint16_t header_value>
class channel_fields_packet_t : public fields_packet_t<derived_t, header_value> {
 public:
  std::uint32_t channel_id() const override { return channel; }
  void set_channel_id(std::uint32_t id) override { channel = static_cast<std::uint8_t>(id); }
  std::uint8_t channel_kind() const override { return 1; }
  bool has_channel() const override { return true; }

  std::uint8_t channel = 0;
};

// A revision byte that is written but read without a check.
template <class io_t, class packet_class_t>
void unchecked_revision(io_t& io, const packet_class_t& packet) {
  if constexpr (io_t::reading) {
    if (io.ok()) packet.read_revision(io.reader(), false);
  } else {
    io.revision(packet);
  }
}

}  // namespace app
