#pragma once
// Replies of the relay servers to the requests of relay_requests.h (network
// registry ids, receive-only). Each starts with the request id and a code;
// most stop there when the code is not success.

#include <cstdint>
#include <vector>

#include "base/memory/blob.h"
#include "base/wire/fields_packet.h"
#include "net/packets/field_records.h"
#include "net/packets/peer_info.h"

namespace tqnet {

// A reply of request id and code only: 0x16, 0x19, 0x28, 0x3b.
template <uint16_t header_value>
class result_reply_t : public receive_only_packet_t<result_reply_t<header_value>, header_value> {
 public:
  explicit result_reply_t(base::prot::data_reader_t& reader) { this->read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u32(request_id).code(result);
  }
  uint32_t request_id = 0;
  result_t result;
};

using packet_16_t = result_reply_t<0x1600>;
using wake_reply_t = result_reply_t<0x1900>;
using packet_28_t = result_reply_t<0x2800>;
using packet_3b_t = result_reply_t<0x3b00>;

class packet_05_t : public receive_only_packet_t<packet_05_t, 0x0500> {
 public:
  explicit packet_05_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u32(request_id).code(result);
    if (result_is_success(result)) io.str(alias);
  }
  uint32_t request_id = 0;
  result_t result;
  base::string_t alias;  // as registered
};

class peer_info_reply_t : public receive_only_packet_t<peer_info_reply_t, 0x0701> {
 public:
  explicit peer_info_reply_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u32(request_id).code(result);
    if (result_is_success(result)) io.rec(peer);
  }
  uint32_t request_id = 0;
  result_t result;
  peer_info_t peer;
};

// 0x1e: the byte array is handed to the caller as it is.
class id_list_reply_t : public receive_only_packet_t<id_list_reply_t, 0x1e00> {
 public:
  explicit id_list_reply_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u32(request_id).code(result);
    if (result_is_success(result)) io.u32(value).list32(states);
  }
  uint32_t request_id = 0;
  result_t result;
  uint32_t value = 0;
  std::vector<uint8_t> states;
};

class update_reply_t : public receive_only_packet_t<update_reply_t, 0x2000> {
 public:
  explicit update_reply_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u32(request_id).code(result);
    if (!result_is_success(result)) return;
    io.u8(kind);
    if (kind == 1) io.u32(values[0]).u32(values[1]).u32(values[2]).buf(blob);
    if (kind == 2) io.u32(values[0]).u32(values[1]);
    if (kind == 3) io.buf(blob);
  }
  uint32_t request_id = 0;
  result_t result;
  uint8_t kind = 0;
  uint32_t values[3] = {};  // kind 1: unused, total size, chunk size; kind 2: unused, handle
  base::auto_blob_t blob;
};

class version_reply_t : public receive_only_packet_t<version_reply_t, 0x2200> {
 public:
  explicit version_reply_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u32(request_id).code(result);
    if (!result_is_success(result)) return;
    io.u8(kind);
    if (kind == 1) io.u32(value).u16(major).u16(minor).u16(patch).u64(build).str(text);
  }
  uint32_t request_id = 0;
  result_t result;
  uint8_t kind = 0;
  uint32_t value = 0;
  uint16_t major = 0;
  uint16_t minor = 0;
  uint16_t patch = 0;
  uint64_t build = 0;
  base::string_t text;
};

class packet_24_t : public receive_only_packet_t<packet_24_t, 0x2400> {
 public:
  explicit packet_24_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u32(request_id).code(result);
    if (!result_is_success(result)) return;
    io.u8(kind);
    if (kind == 1) io.u32(value).str(text);
    if (kind == 2) io.u32(value);
  }
  uint32_t request_id = 0;
  result_t result;
  uint8_t kind = 0;
  uint32_t value = 0;
  base::string_t text;
};

class packet_26_t : public receive_only_packet_t<packet_26_t, 0x2600> {
 public:
  struct entry_t {
    uint64_t first = 0;
    uint32_t second = 0;
    base::string_t third;
    uint32_t fourth = 0;
    base::string_t fifth;
    uint64_t sixth = 0;
    uint64_t seventh = 0;
    template <class io_t>
    void fields(io_t& io) {
      io.u64(first).u32(second).str(third).u32(fourth).str(fifth).u64(sixth).u64(seventh);
    }
  };

  explicit packet_26_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u32(request_id).code(result);
    if (result_is_success(result)) io.list16(entries);
  }
  uint32_t request_id = 0;
  result_t result;
  std::vector<entry_t> entries;
};

// 0x2d: a named value of one of five types; other types carry nothing.
class value_reply_t : public receive_only_packet_t<value_reply_t, 0x2d01> {
 public:
  enum type_t : uint8_t { type_text = 0, type_i32 = 1, type_u32 = 2, type_i64 = 3, type_u64 = 4 };

  explicit value_reply_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u32(request_id).code(result);
    if (!result_is_success(result)) return;
    io.u32(value).u8(type);
    if (type == type_text) io.str(text);
    if (type == type_i32) io.i32(i32);
    if (type == type_u32) io.u32(u32);
    if (type == type_i64) io.i64(i64);
    if (type == type_u64) io.u64(u64);
  }
  uint32_t request_id = 0;
  result_t result;
  uint32_t value = 0;
  uint8_t type = 0;
  base::string_t text;
  int32_t i32 = 0;
  uint32_t u32 = 0;
  int64_t i64 = 0;
  uint64_t u64 = 0;
};

// 0x30: the in-app message. Field groups by kind and by flag bits 0 to 4;
// a "not found" or "not modified" answer still carries two u32.
class packet_30_t : public receive_only_packet_t<packet_30_t, 0x3003> {
 public:
  explicit packet_30_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u32(request_id).code(result);
    if (!result_is_success(result)) {
      if (result == result_t::from_tqnet_code(tqnet_not_found) ||
          result == result_t::from_tqnet_code(tqnet_not_modified))
        io.u32(miss[0]).u32(miss[1]);
      return;
    }
    io.u64(flags).u32(head_value).str(head_texts[0]).str(head_texts[1]).u16(head_number).u8(kind);
    if (kind == 0) io.str(kind_texts[0]).str(kind_texts[1]).u32(kind_values[0]);
    if (kind == 0) io.u32(kind_values[1]).u32(kind_values[2]);
    if (kind == 2) io.str(kind_texts[0]).str(kind_texts[1]).u32(kind_values[0]).u32(kind_values[1]);
    if (kind == 1 || kind == 2) {
      if (flags & 0x10)
        io.str(content_text);
      else
        io.buf(content_blob);
    }
    io.str(body_texts[0]).u32(body_values[0]).u32(body_values[1]).str(body_texts[1]);
    if (flags & 0x01) io.u64(stamps[0]);
    if (flags & 0x02) io.u64(stamps[1]);
    if (flags & 0x04) io.u16(sizes[0]).u16(sizes[1]).u8(size_bytes[0]).u8(size_bytes[1]);
    io.u16(tail_numbers[0]).u16(tail_numbers[1]).u32(tail_value);
    if (flags & 0x08) io.str(tail_text);
  }

  uint32_t request_id = 0;
  result_t result;
  uint32_t miss[2] = {};
  uint64_t flags = 0;
  uint32_t head_value = 0;
  base::string_t head_texts[2];
  uint16_t head_number = 0;
  uint8_t kind = 0;
  base::string_t kind_texts[2];
  uint32_t kind_values[3] = {};
  base::string_t content_text;
  base::auto_blob_t content_blob;
  base::string_t body_texts[2];
  uint32_t body_values[2] = {};
  uint64_t stamps[2] = {};
  uint16_t sizes[2] = {};
  uint8_t size_bytes[2] = {};
  uint16_t tail_numbers[2] = {};
  uint32_t tail_value = 0;
  base::string_t tail_text;
};

class packet_33_t : public receive_only_packet_t<packet_33_t, 0x3300> {
 public:
  explicit packet_33_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u32(request_id).code(result);
    if (!result_is_success(result)) return;
    io.u8(kind).u32(value);
    if (kind == 2) whole_list32(io, ids);
    if (kind == 5) io.boolean(flag);
    if (kind == 7) io.u8(byte);
  }
  uint32_t request_id = 0;
  result_t result;
  uint8_t kind = 0;
  uint32_t value = 0;
  std::vector<uint32_t> ids;
  bool flag = false;
  uint8_t byte = 0;
};

}  // namespace tqnet
