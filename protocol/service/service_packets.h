#pragma once
// The small packets of the role-process link between the service and the
// role processes (frontend, backend, control client, settings). None writes
// a revision byte. Fields behind a kind or flag the class does not know are
// left empty.

#include <cstdint>
#include <vector>

#include "base/error/result.h"
#include "base/memory/blob.h"
#include "base/process/process.h"
#include "base/strings/string.h"
#include "protocol/session/field_helpers.h"

namespace app {

// 0x23: a request of the frontend with opaque data.
class service_packet_23_t : public tqnet::fields_packet_t<service_packet_23_t, 0x2300> {
 public:
  explicit service_packet_23_t(std::uint8_t kind = 0) : kind(kind) {}
  explicit service_packet_23_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u8(kind).buf(data);
    if (kind == 1 || kind == 2) io.u32(value).u64(item);
    if (kind == 2) io.str(text);
  }

  std::uint8_t kind = 0;
  base::auto_blob_t data;
  std::uint32_t value = 0;
  std::uint64_t item = 0;
  base::string_t text;
};

// 0x24: the service's answer to 0x23.
class service_packet_24_t : public tqnet::fields_packet_t<service_packet_24_t, 0x2400> {
 public:
  service_packet_24_t(std::uint8_t kind, const result_t& result) : kind(kind), result(result) {}
  explicit service_packet_24_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u8(kind).rec(result);
    if (!result_is_success(result)) return;
    if (kind == 1 || kind == 2) io.u32(value);
    if (kind == 1) io.str(text);
  }

  std::uint8_t kind = 0;
  result_t result;
  std::uint32_t value = 0;
  base::string_t text;
};

// One u32 each: 0x07 from the application objects, 0x2d on the role link
// (0x2d is another class on a session-process link), 0x67 to every role
// process.
using service_packet_07_t = value_packet_t<0x0700, std::uint32_t>;
using session_packet_2d_t = value_packet_t<0x2d00, std::uint32_t>;
using session_packet_67_t = value_packet_t<0x6700, std::uint32_t>;

// 0x2e: up to two texts, each announced by a flag bit the writer computes.
class service_packet_2e_t : public tqnet::fields_packet_t<service_packet_2e_t, 0x2e00> {
 public:
  static constexpr std::uint32_t flag_first = 1;
  static constexpr std::uint32_t flag_second = 2;

  service_packet_2e_t(const base::string_t& first, const base::string_t& second)
      : first_text(first), second_text(second) {}
  explicit service_packet_2e_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    std::uint32_t written =
        (first_text.empty() ? 0 : flag_first) | (second_text.empty() ? 0 : flag_second);
    io.u32(written);
    if constexpr (io_t::reading) flags = written;
    if (written & flag_first) io.str(first_text);
    if (written & flag_second) io.str(second_text);
  }

  std::uint32_t flags = 0;
  base::string_t first_text;
  base::string_t second_text;
};

// 0x31: a request with a kind, value, option and opaque data.
class service_packet_31_t : public tqnet::fields_packet_t<service_packet_31_t, 0x3100> {
 public:
  service_packet_31_t(std::uint8_t kind, std::uint32_t value, std::uint8_t option,
                      const base::auto_blob_t& data)
      : kind(kind), value(value), option(option), data(data) {}
  explicit service_packet_31_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u8(kind).u32(value).u8(option).buf(data);
  }

  std::uint8_t kind = 0;
  std::uint32_t value = 0;
  std::uint8_t option = 0;
  base::auto_blob_t data;
};

// The peer record of the network layer that 0x32 lists.
struct service_peer_record_t {
  std::uint64_t first = 0;
  std::uint32_t second = 0;
  base::string_t first_text;
  std::uint32_t third = 0;
  base::string_t second_text;
  std::uint64_t fourth = 0;
  std::uint64_t fifth = 0;

  template <class io_t>
  void fields(io_t& io) {
    io.u64(first).u32(second).str(first_text).u32(third).str(second_text).u64(fourth).u64(fifth);
  }
};

// 0x32: the service's answer to 0x31.
class service_packet_32_t : public tqnet::fields_packet_t<service_packet_32_t, 0x3200> {
 public:
  service_packet_32_t(std::uint8_t kind, std::uint32_t value, const result_t& result)
      : kind(kind), value(value), result(result) {}
  explicit service_packet_32_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u8(kind).u32(value).rec(result);
    if (result_is_success(result)) io.list16(records);
  }

  std::uint8_t kind = 0;
  std::uint32_t value = 0;
  result_t result;
  std::vector<service_peer_record_t> records;
};

// 0x33: a request for an id.
class service_packet_33_t : public tqnet::fields_packet_t<service_packet_33_t, 0x3300> {
 public:
  service_packet_33_t(std::uint8_t kind, std::uint32_t value, std::uint64_t item)
      : kind(kind), value(value), item(item) {}
  explicit service_packet_33_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u8(kind).u32(value).u64(item);
  }

  std::uint8_t kind = 0;
  std::uint32_t value = 0;
  std::uint64_t item = 0;
};

// 0x34: the service's answer to 0x33.
class service_packet_34_t : public tqnet::fields_packet_t<service_packet_34_t, 0x3400> {
 public:
  service_packet_34_t(std::uint8_t kind, std::uint32_t value, const result_t& result)
      : kind(kind), value(value), result(result) {}
  explicit service_packet_34_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u8(kind).u32(value).rec(result);
  }

  std::uint8_t kind = 0;
  std::uint32_t value = 0;
  result_t result;
};

// 0x44 on the role link: a backend process to launch or that was launched.
//
// Receiver check: the uid says for which user a backend is launched. The
// frontend must act only on a 0x44 from its own link to the service, and
// the service must take the uid and processes of a received 0x44 only from
// a peer whose socket credentials show the backend launcher or that user,
// never from the packet alone.
class backend_process_packet_t : public tqnet::fields_packet_t<backend_process_packet_t, 0x4400> {
 public:
  backend_process_packet_t(std::uint32_t user, const base::upid_t& process_a,
                           const base::upid_t& process_b, bool flag, std::uint32_t kind)
      : user(user), process_a(process_a), process_b(process_b), flag(flag), kind(kind) {}
  explicit backend_process_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u32(user).upid(process_a).upid(process_b).boolean(flag).u32(kind);
  }

  std::uint32_t user = 0;
  base::upid_t process_a;
  base::upid_t process_b;
  bool flag = false;
  std::uint32_t kind = 0;
};

// 0x4f: a record the service accepts; no role of this program builds it.
class service_packet_4f_t : public tqnet::fields_packet_t<service_packet_4f_t, 0x4f00> {
 public:
  service_packet_4f_t() {}
  explicit service_packet_4f_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.i32(a).u32(b).u8(c).u16(d).u8(e).u32(f).buf(data);
  }

  std::int32_t a = 0;
  std::uint32_t b = 0;
  std::uint8_t c = 0;
  std::uint16_t d = 0;
  std::uint8_t e = 0;
  std::uint32_t f = 0;
  base::auto_blob_t data;
};

// 0x66: a list of 8-byte items copied in memory order: sender and receiver
// are processes of one machine, so no byte order is converted.
class service_packet_66_t : public tqnet::fields_packet_t<service_packet_66_t, 0x6600> {
 public:
  using item_t = std::uint64_t;

  service_packet_66_t(std::uint32_t value, std::uint8_t kind) : value(value), kind(kind) {}
  explicit service_packet_66_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u32(value).u8(kind).list32(items, [](auto& io, item_t& item) { io.raw(&item, 8); });
  }

  std::uint32_t value = 0;
  std::uint8_t kind = 0;
  std::vector<item_t> items;
};

// 0x6a: two values.
class service_packet_6a_t : public tqnet::fields_packet_t<service_packet_6a_t, 0x6a00> {
 public:
  service_packet_6a_t(std::uint32_t value, std::uint32_t second)
      : value(value), second_value(second) {}
  explicit service_packet_6a_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u32(value).u32(second_value);
  }

  std::uint32_t value = 0;
  std::uint32_t second_value = 0;
};

// 0x6b: a value and a mode; mode 1 adds a flag.
class service_packet_6b_t : public tqnet::fields_packet_t<service_packet_6b_t, 0x6b00> {
 public:
  service_packet_6b_t(std::uint32_t value, std::uint32_t mode, bool flag = false)
      : value(value), mode(mode), flag(flag) {}
  explicit service_packet_6b_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u32(value).u32(mode);
    if (mode == 1) io.boolean(flag);
  }

  std::uint32_t value = 0;
  std::uint32_t mode = 0;
  bool flag = false;
};

// 0x6e: kind 1 carries a record, kind 2 an id.
class service_packet_6e_t : public tqnet::fields_packet_t<service_packet_6e_t, 0x6e00> {
 public:
  explicit service_packet_6e_t(std::uint8_t kind = 0) : kind(kind) {}
  explicit service_packet_6e_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u8(kind).u32(value).u32(second_value);
    if (kind == 1) io.u8(record_byte).u32(record_word).buf(record_data);
    if (kind == 2) io.u64(item);
  }

  std::uint8_t kind = 0;
  std::uint32_t value = 0;
  std::uint32_t second_value = 0;
  std::uint8_t record_byte = 0;
  std::uint32_t record_word = 0;
  base::auto_blob_t record_data;
  std::uint64_t item = 0;
};

// No fields: the id byte alone is the message.
using service_packet_75_t = empty_packet_t<0x7500>;
using service_packet_76_t = empty_packet_t<0x7600>;

}  // namespace app
