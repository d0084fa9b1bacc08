#pragma once
// Requests to the relay servers (network registry ids). Each starts with a
// u32 request id, 0 until the connection posts the request and fills it in;
// value constructors take the other fields. Replies: relay_replies.h.

#include <cstdint>
#include <vector>

#include "base/memory/blob.h"
#include "base/net/mac_address.h"
#include "base/wire/fields_packet.h"
#include "net/address/net_address.h"
#include "net/packets/field_records.h"

namespace tqnet {

// How long a waiting request waits for its reply, unless its class says
// otherwise.
constexpr uint32_t relay_request_timeout_ms = 57500;

// 0x04: register an alias; answered by 0x05 with the alias as registered.
class packet_04_t : public fields_packet_t<packet_04_t, 0x0400> {
 public:
  packet_04_t() = default;
  explicit packet_04_t(base::string_t alias) : alias(std::move(alias)) {}
  explicit packet_04_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u32(request_id).str(alias);
  }
  uint32_t request_id = 0;
  base::string_t alias;
};

// 0x06: where a peer is and how to reach it, by client id or alias;
// answered by 0x07.
class peer_info_request_t : public fields_packet_t<peer_info_request_t, 0x0601> {
 public:
  enum kind_t : uint8_t { kind_none = 0, kind_client_id = 1, kind_alias = 2 };
  static constexpr uint32_t option_default = 1;

  peer_info_request_t() = default;
  // An address of another kind than client id or alias gives kind_none: such
  // a request is not sent.
  peer_info_request_t(const net_address_t& address, uint32_t options) : options(options) {
    if (address.kind() == net_address_t::kind_client_id) {
      kind = kind_client_id;
      client_id = address.client_id();
    } else if (address.kind() == net_address_t::kind_alias) {
      kind = kind_alias;
      alias = address.alias();
    }
  }
  explicit peer_info_request_t(base::prot::data_reader_t& reader) { read_from(reader); }

  bool is_sendable() const { return kind != kind_none; }

  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u32(request_id).u8(kind);
    if (kind == kind_client_id) io.u32(client_id);
    if (kind == kind_alias) io.str(alias);
    io.u32(options);
  }

  uint32_t request_id = 0;
  uint8_t kind = kind_none;
  uint32_t client_id = 0;
  base::string_t alias;
  uint32_t options = 0;
};

class packet_15_t : public fields_packet_t<packet_15_t, 0x1500> {
 public:
  packet_15_t() = default;
  packet_15_t(uint32_t first, uint32_t second) : first(first), second(second) {}
  explicit packet_15_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u32(request_id).u32(first).u32(second);
  }
  uint32_t request_id = 0;
  uint32_t first = 0;
  uint32_t second = 0;
};

// 0x18: Wake-on-LAN through the relay; kind 2 reports a woken device.
class wake_request_t : public fields_packet_t<wake_request_t, 0x1800> {
 public:
  static constexpr uint8_t kind_device = 2;

  wake_request_t() = default;
  explicit wake_request_t(uint8_t kind) : kind(kind) {}
  wake_request_t(const uint8_t (&device_id)[16], mac_list_t macs)
      : kind(kind_device), macs(std::move(macs)) {
    for (int i = 0; i < 16; ++i) target_id[i] = device_id[i];
  }
  explicit wake_request_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u32(request_id).u8(kind).u32(zero);
    if (kind != kind_device) return;
    io.raw(target_id);
    whole_list32(io, macs);
  }

  uint32_t request_id = 0;
  uint8_t kind = 0;
  uint32_t zero = 0;
  uint8_t target_id[16] = {};
  mac_list_t macs;
};

// 0x1d: the online state of a list of clients; answered by 0x1e.
class id_list_request_t : public fields_packet_t<id_list_request_t, 0x1d00> {
 public:
  id_list_request_t() = default;
  explicit id_list_request_t(std::vector<uint32_t> ids) : ids(std::move(ids)) {}
  explicit id_list_request_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u32(request_id).u32(zero);
    whole_list32(io, ids);
  }
  uint32_t request_id = 0;
  uint32_t zero = 0;
  std::vector<uint32_t> ids;
};

// 0x1f: the updater's downloads (kind 1 blob info, 2 open, 3 chunk, 4 close).
class update_request_t : public fields_packet_t<update_request_t, 0x1f00> {
 public:
  update_request_t() = default;
  update_request_t(uint8_t kind, uint32_t first, base::string_t name = base::string_t(),
                   uint32_t second = 0)
      : kind(kind), first(first), second(second), name(std::move(name)) {}
  explicit update_request_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u32(request_id).u8(kind);
    if (kind == 1 || kind == 2) io.u32(first).str(name);
    if (kind == 3) io.u32(first).u32(second);
    if (kind == 4) io.u32(first);
  }

  uint32_t request_id = 0;
  uint8_t kind = 0;
  uint32_t first = 0;
  uint32_t second = 0;
  base::string_t name;
};

// 0x21: the updater's version check.
class version_query_t : public fields_packet_t<version_query_t, 0x2100> {
 public:
  version_query_t() = default;
  version_query_t(uint8_t kind, uint32_t value, uint8_t os, base::string_t text)
      : kind(kind), value(value), os(os), text(std::move(text)) {}
  explicit version_query_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u32(request_id).u8(kind);
    if (kind == 1) io.u32(value).u8(os).str(text);
  }
  uint32_t request_id = 0;
  uint8_t kind = 0;
  uint32_t value = 0;
  uint8_t os = 0;
  base::string_t text;
};

class packet_23_t : public fields_packet_t<packet_23_t, 0x2300> {
 public:
  packet_23_t() = default;
  packet_23_t(uint8_t kind, uint32_t value, uint64_t key, base::string_t text = base::string_t())
      : kind(kind), value(value), key(key), text(std::move(text)) {}
  explicit packet_23_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u32(request_id).u8(kind);
    if (kind == 1 || kind == 2) io.u32(value).u64(key);
    if (kind == 2) io.str(text);
  }
  uint32_t request_id = 0;
  uint8_t kind = 0;
  uint32_t value = 0;
  uint64_t key = 0;
  base::string_t text;
};

class packet_25_t : public fields_packet_t<packet_25_t, 0x2500> {
 public:
  packet_25_t() = default;
  explicit packet_25_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u32(request_id).u8(zero);
  }
  uint32_t request_id = 0;
  uint8_t zero = 0;
};

class packet_27_t : public fields_packet_t<packet_27_t, 0x2700> {
 public:
  packet_27_t() = default;
  explicit packet_27_t(uint64_t value) : value(value) {}
  explicit packet_27_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u32(request_id).u64(value);
  }
  uint32_t request_id = 0;
  uint64_t value = 0;
};

// 0x2c: a named value, by name (kind 0) or by number (kind 1).
class value_request_t : public fields_packet_t<value_request_t, 0x2c01> {
 public:
  enum kind_t : uint8_t { kind_name = 0, kind_number = 1 };

  value_request_t() = default;
  explicit value_request_t(base::string_t name) : kind(kind_name), name(std::move(name)) {}
  explicit value_request_t(uint32_t number) : kind(kind_number), number(number) {}
  explicit value_request_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u32(request_id).u32(zero).u8(kind);
    if (kind == kind_name) io.str(name);
    if (kind == kind_number) io.u32(number);
  }
  uint32_t request_id = 0;
  uint32_t zero = 0;
  uint8_t kind = kind_name;
  base::string_t name;
  uint32_t number = 0;
};

// 0x2f: the in-app message request; the account token travels as the
// request's attached blob.
class packet_2f_t : public fields_packet_t<packet_2f_t, 0x2f03> {
 public:
  static constexpr uint64_t value_short_form = 0x2;

  packet_2f_t() = default;
  explicit packet_2f_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u32(request_id).u64(value).str(text);
    if (value & value_short_form)
      io.u64(extra);
    else
      io.str(second_text).u32(channel).u16(number);
  }
  uint32_t request_id = 0;
  uint64_t value = 0;
  base::string_t text;
  uint64_t extra = 0;
  base::string_t second_text;
  uint32_t channel = 0;
  uint16_t number = 0;
};

// 0x31: sent as a plain packet, without request id or answer.
class packet_31_t : public fields_packet_t<packet_31_t, 0x3100> {
 public:
  packet_31_t() = default;
  packet_31_t(uint32_t kind, base::string_t text) : kind(kind), text(std::move(text)) {}
  explicit packet_31_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u32(kind).u32(zero).str(text);
  }
  uint32_t kind = 0;
  uint32_t zero = 0;
  base::string_t text;
};

// 0x32: Wake-on-LAN group data and logon-token checks; answered by 0x33.
class packet_32_t : public fields_packet_t<packet_32_t, 0x3200> {
 public:
  static constexpr uint32_t timeout_ms = 10000;
  enum kind_t : uint8_t {
    kind_register_macs = 1,
    kind_set_group = 3,
    kind_wake_client = 4,
    kind_value = 6,
    kind_set_mode = 8,
  };

  packet_32_t() = default;
  // The value's width follows the kind: a client id, a flag, or a mode byte.
  explicit packet_32_t(uint8_t kind, uint32_t value = 0)
      : kind(kind), value(value), flag(value != 0), mode(static_cast<uint8_t>(value)) {}
  explicit packet_32_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u32(request_id).u8(kind).u32(zero);
    if (kind == kind_register_macs) whole_list32(io, macs);
    if (kind == kind_set_group) whole_list32(io, ids);
    if (kind == kind_wake_client) io.u32(value);
    if (kind == kind_value) io.boolean(flag);
    if (kind == kind_set_mode) io.u8(mode);
  }
  uint32_t request_id = 0;
  uint8_t kind = 0;
  uint32_t zero = 0;
  mac_list_t macs;
  std::vector<uint32_t> ids;
  uint32_t value = 0;
  bool flag = false;
  uint8_t mode = 0;
};

// 0x3a: request forwarding between processes; also received.
class packet_3a_t : public fields_packet_t<packet_3a_t, 0x3a00> {
 public:
  packet_3a_t() = default;
  packet_3a_t(uint32_t first, uint32_t second, base::auto_blob_t blob)
      : first(first), second(second), blob(std::move(blob)) {}
  explicit packet_3a_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u32(request_id).u64(value).u32(first).u32(second).buf(blob);
  }
  uint32_t request_id = 0;
  uint64_t value = 0;
  uint32_t first = 0;
  uint32_t second = 0;
  base::auto_blob_t blob;
};

}  // namespace tqnet
