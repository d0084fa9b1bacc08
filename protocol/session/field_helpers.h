#pragma once
// A base for the session and service link packets that gives a class with
// fields(io) (base/wire/wire.h) its write_fields and reader; the shared
// record steps come with it (protocol/records/record_io.h).

#include <cstdint>
#include <type_traits>

#include "base/memory/blob.h"
#include "base/strings/geometry.h"
#include "base/wire/packet.h"
#include "base/wire/wire.h"
#include "protocol/records/record_io.h"

namespace app {

// A packet class that lists its fields once, in `template <class io_t> void
// fields(io_t&)`; the reader constructor of the class calls read_from.
template <class self_t>
class fields_packet_t : public tqnet::packet_t {
 public:
  using tqnet::packet_t::packet_t;

  void write_fields(base::prot::data_writer_t& writer) const override {
    base::prot::write_fields_of(static_cast<const self_t&>(*this), writer);
  }

 protected:
  void read_from(base::prot::data_reader_t& reader) {
    base::prot::read_fields_of(static_cast<self_t&>(*this), reader);
  }
};

// A packet with no fields: the id byte alone is the message.
template <std::uint16_t header>
class empty_packet_t : public fields_packet_t<empty_packet_t<header>> {
 public:
  static constexpr std::uint16_t header_word = header;

  empty_packet_t() : fields_packet_t<empty_packet_t<header>>(header_word) {}
  explicit empty_packet_t(base::prot::data_reader_t&)
      : fields_packet_t<empty_packet_t<header>>(header_word) {}

  template <class io_t>
  void fields(io_t&) {}
};

// A packet of one field: an unsigned integer by its width, a bool, or a
// byte buffer.
template <std::uint16_t header, class value_t>
class value_packet_t : public fields_packet_t<value_packet_t<header, value_t>> {
  using base_t = fields_packet_t<value_packet_t<header, value_t>>;

 public:
  static constexpr std::uint16_t header_word = header;

  explicit value_packet_t(const value_t& value = value_t()) : base_t(header_word), value(value) {}
  explicit value_packet_t(base::prot::data_reader_t& reader) : base_t(header_word) {
    this->read_from(reader);
  }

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
