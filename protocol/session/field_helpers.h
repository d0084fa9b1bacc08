#pragma once
// Shapes shared by many session and service link packets (on top of
// tqnet::fields_packet_t), and the shared record steps that come with them
// (protocol/records/record_io.h).

#include <cstdint>
#include <type_traits>

#include "base/memory/blob.h"
#include "base/strings/geometry.h"
#include "base/wire/fields_packet.h"
#include "base/wire/wire.h"
#include "protocol/records/record_io.h"

namespace app {

// A packet with no fields: the id byte alone is the message.
template <std::uint16_t header>
class empty_packet_t : public tqnet::fields_packet_t<empty_packet_t<header>, header> {
 public:
  empty_packet_t() = default;
  explicit empty_packet_t(base::prot::data_reader_t&) {}

  template <class io_t>
  void fields(io_t&) {}
};

// A packet of one field: an unsigned integer by its width, a bool, or a
// byte buffer.
template <std::uint16_t header, class value_t>
class value_packet_t : public tqnet::fields_packet_t<value_packet_t<header, value_t>, header> {
 public:
  explicit value_packet_t(const value_t& value = value_t()) : value(value) {}
  explicit value_packet_t(base::prot::data_reader_t& reader) { this->read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    if constexpr (std::is_same_v<value_t, bool>)
      io.boolean(value);
    else if constexpr (std::is_same_v<value_t, base::auto_blob_t>)
      io.buf(value);
    else if constexpr (sizeof(value_t) == 1)
      io.u8(value);
    else if constexpr (sizeof(value_t) == 2)
      io.u16(value);
    else if constexpr (sizeof(value_t) == 4)
      io.u32(value);
    else
      io.u64(value);
  }

  value_t value{};
};

// A rectangle as four i32: left, top, right, bottom.
template <class io_t>
io_t& rect_fields(io_t& io, base::rect_t& rect) {
  return io.i32(rect.left).i32(rect.top).i32(rect.right).i32(rect.bottom);
}

}  // namespace app
