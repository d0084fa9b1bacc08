#pragma once
// Network-layer packets that set up and steer connections between two
// clients (network registry ids). 0x08 goes to the relay as a request and
// reaches the peer as 0x0a; 0x09 and 0x0b answer them.

#include <cstdint>

#include "base/memory/blob.h"
#include "base/wire/fields_packet.h"
#include "net/packets/connection_flags.h"
#include "net/packets/field_records.h"

namespace tqnet {

namespace packet_detail {
// A flag byte kept as connection_flags_t; `width` 1 or 4 bytes on the wire
// (of a u32 only the low byte is kept).
template <class io_t>
void flags_field(io_t& io, connection_flags_t& flags, int width) {
  if (width == 1) {
    uint8_t bits = flags.value();
    io.u8(bits);
    flags.set(bits);
  } else {
    uint32_t bits = flags.value();
    io.u32(bits);
    flags.set(static_cast<uint8_t>(bits));
  }
}
// The two 64-bit words that flags 0x08 and 0x10 announce.
template <class io_t>
void flagged_words(io_t& io, const connection_flags_t& flags, uint64_t& first_word,
                   feature_word_t& features) {
  if (flags.has(connection_flags_t::extra_word)) io.u64(first_word);
  if (flags.has(connection_flags_t::has_feature_word)) io.rec(features);
}
}  // namespace packet_detail

// 0x08: ask the relay to connect the caller with a peer; answered by 0x09.
class connect_request_t : public fields_packet_t<connect_request_t, 0x0800> {
 public:
  connect_request_t() = default;
  connect_request_t(connection_flags_t flags, uint32_t value, uint16_t number,
                    ip_endpoint_list_t endpoints)
      : flags(flags), value(value), number(number), endpoints(std::move(endpoints)) {}
  explicit connect_request_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.revision_unchecked(*this).u32(request_id);
    packet_detail::flags_field(io, flags, 1);
    io.u32(value).u16(number);
    endpoints4(io, endpoints);
    endpoints6(io, endpoints);
  }

  uint32_t request_id = 0;
  connection_flags_t flags;
  uint32_t value = 0;
  uint16_t number = 0;
  ip_endpoint_list_t endpoints;
};

// 0x09: the answer to 0x08. Peers that stop after the IPv4 endpoints leave
// flags and words 0.
class connect_reply_t : public fields_packet_t<connect_reply_t, 0x0900> {
 public:
  connect_reply_t() = default;
  explicit connect_reply_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.revision_unchecked(*this).u32(request_id).code(result);
    if (!result_is_success(result)) return;
    io.u16(number);
    endpoints4(io, endpoints);
    if (io.more()) {
      packet_detail::flags_field(io, flags, 4);
      packet_detail::flagged_words(io, flags, first_word, features);
    }
    endpoints6(io, endpoints);
  }

  uint32_t request_id = 0;
  result_t result = result_t::from_tqnet_code(tqnet_success);
  uint16_t number = 0;
  ip_endpoint_list_t endpoints;
  connection_flags_t flags;
  uint64_t first_word = 0;
  feature_word_t features;
};

// 0x0a: a connection request as the peer receives it.
class connect_offer_t : public receive_only_packet_t<connect_offer_t, 0x0a00> {
 public:
  explicit connect_offer_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u32(request_id);
    packet_detail::flags_field(io, flags, 1);
    io.u32(value).u16(number);
    endpoints4(io, endpoints);
    packet_detail::flagged_words(io, flags, first_word, features);
    endpoints6(io, endpoints);
  }

  uint32_t request_id = 0;
  connection_flags_t flags;
  uint32_t value = 0;
  uint16_t number = 0;
  ip_endpoint_list_t endpoints;
  uint64_t first_word = 0;
  feature_word_t features;
};

// 0x0b: the hole-punching side's answer to 0x0a.
class punch_reply_t : public fields_packet_t<punch_reply_t, 0x0b00> {
 public:
  punch_reply_t() = default;
  punch_reply_t(uint32_t request_id, uint16_t number, ip_endpoint_list_t endpoints)
      : request_id(request_id), number(number), endpoints(std::move(endpoints)) {}
  explicit punch_reply_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u32(request_id).code(result);
    if (!result_is_success(result)) return;
    io.u16(number);
    endpoints4(io, endpoints);
    endpoints6(io, endpoints);
  }

  uint32_t request_id = 0;
  result_t result = result_t::from_tqnet_code(tqnet_success);
  uint16_t number = 0;
  ip_endpoint_list_t endpoints;
};

// 0x0c: the revision byte alone, on a newly opened hole-punched connection.
class packet_0c_t : public fields_packet_t<packet_0c_t, 0x0c00> {
 public:
  packet_0c_t() = default;
  explicit packet_0c_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this);
  }
};

class packet_0d_t : public fields_packet_t<packet_0d_t, 0x0d00> {
 public:
  packet_0d_t() = default;
  explicit packet_0d_t(uint16_t value) : value(value) {}
  explicit packet_0d_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u16(value);
  }
  uint16_t value = 0;
};

class packet_0e_t : public receive_only_packet_t<packet_0e_t, 0x0e00> {
 public:
  explicit packet_0e_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u16(value);
    if (io.more()) io.code(result);  // else it stays result_unknown
  }
  uint16_t value = 0;
  result_t result;
};

// 0x0f: the control packet of a virtual connection. Its form depends on the
// protocol version of the connection, which the sender sets and which does
// not travel; it has no decoder in the network registry.
class packet_0f_t : public fields_packet_t<packet_0f_t, 0x0f00> {
 public:
  static constexpr uint16_t control_has_value = 0x04;

  packet_0f_t() = default;
  explicit packet_0f_t(uint16_t control, uint32_t value = 0) : control(control), value(value) {}
  // For the receiving end, which knows the version.
  packet_0f_t(base::prot::data_reader_t& reader, uint16_t version) : version(version) {
    read_from(reader);
  }

  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u16(channel);
    if (version > 2) {
      io.u16(control);
      if (control & control_has_value) {
        uint16_t low = static_cast<uint16_t>(value);
        io.u16(low);
        value = low;
      }
    } else {
      uint16_t bit0 = control & 1;
      io.u16(bit0);
      if constexpr (io_t::reading) control = bit0;
    }
  }

  uint16_t channel = 0;
  uint16_t control = 0;
  uint32_t value = 0;    // its low 16 bits travel
  uint16_t version = 0;  // not on the wire
};

class packet_11_t : public fields_packet_t<packet_11_t, 0x1100> {
 public:
  packet_11_t() = default;
  explicit packet_11_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u32(value).u16(flags).buf(blob);
  }
  uint32_t value = 0;
  uint16_t flags = 0;
  base::auto_blob_t blob;
};

class packet_29_t : public fields_packet_t<packet_29_t, 0x2900> {
 public:
  packet_29_t() = default;
  explicit packet_29_t(uint16_t value) : value(value) {}
  explicit packet_29_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u16(value).u16(zero);
  }
  uint16_t value = 0;
  uint16_t zero = 0;
};

// 0xff: attaches a blob to the packet that follows it in the same frame.
// Its writer writes the type byte itself and no revision byte; the reader
// constructor starts after the type byte, as for registry packets.
class blob_prefix_t : public packet_t {
 public:
  static constexpr uint16_t header_word = 0xff00;
  static constexpr uint8_t type_id = 0xff;
  static constexpr uint64_t flag_blob = 1;

  blob_prefix_t() : packet_t(header_word) {}
  blob_prefix_t(uint8_t inner_type, base::auto_blob_t blob)
      : packet_t(header_word), inner_type(inner_type), flags(flag_blob), blob(std::move(blob)) {}
  explicit blob_prefix_t(base::prot::data_reader_t& reader) : packet_t(header_word) {
    base::prot::wire_in_t in(reader);
    in.u8(inner_type).u64(flags);
    if (flags & flag_blob) in.buf(blob);
  }
  void write_fields(base::prot::data_writer_t& writer) const override {
    base::prot::wire_out_t out(writer);
    out.u8(type_id).u8(inner_type).u64(flags);
    if (flags & flag_blob) out.buf(blob);
  }

  uint8_t inner_type = 0;
  uint64_t flags = 0;
  base::auto_blob_t blob;
};

}  // namespace tqnet
