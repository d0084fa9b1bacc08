#pragma once
// What the peer-link session packets add to tqnet::fields_packet_t: channel
// classes carry a byte that serves as their channel id, and some revision
// bytes are read without a check.

#include <cstdint>

#include "base/wire/fields_packet.h"
#include "base/wire/wire.h"

namespace app {

// The byte `channel` is the packet's channel id (channel kind 1).
template <class derived_t, std::uint16_t header_value>
class channel_fields_packet_t : public tqnet::fields_packet_t<derived_t, header_value> {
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
