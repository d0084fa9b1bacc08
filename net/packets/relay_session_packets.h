#pragma once
// Packets the relay sends on its own (acceptance, refusal, notifications)
// and those the client sends without a request id: its client record, the
// local network report, the device identity service's records (in that
// service's registry) and the session host's report 0x55.

#include <cstdint>
#include <vector>

#include "base/memory/acquirable.h"
#include "base/memory/blob.h"
#include "base/wire/fields_packet.h"
#include "net/address/net_address.h"
#include "net/address/network_fingerprint.h"
#include "net/packets/client_info.h"
#include "net/packets/field_records.h"
#include "net/packets/relay_group.h"

namespace tqnet {

// A 16-byte device identifier (of the feature "tq.features.wox").
struct device_id_t {
  uint8_t bytes[16] = {};
  template <class io_t>
  void fields(io_t& io) {
    io.raw(bytes);
  }
  bool operator==(const device_id_t&) const = default;
};

// The lower-case UUID text of an identifier.
base::string_t identifier_text(const uint8_t (&bytes)[16]);

// 0x02: the relay accepts the client after the version negotiation.
class relay_accept_t : public receive_only_packet_t<relay_accept_t, 0x0200> {
 public:
  enum flag_t : uint16_t {
    flag_identity = 0x0001,
    flag_version = 0x0002,
    flag_reserved = 0x0004,
    flag_public_v4 = 0x0008,
    flag_short_text = 0x0010,
    flag_devices = 0x0020,
    flag_versions = 0x0040,
    flag_network_id = 0x0080,
    flag_public_v6 = 0x0100,
    flag_relay_type = 0x0200,  // no field
  };
  static constexpr const char* empty_network_id = "!empty_network_id!";

  explicit relay_accept_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u16(flags);
    if (flags & flag_identity) io.u32(client_id).str(alias);
    if (flags & flag_version) {
      version_entry_t entry{1, 0, 0, 0};
      io.u16(entry.major).u16(entry.minor).u16(entry.patch);
      versions.push_back(entry);
    }
    if (flags & flag_reserved) io.rec(reserved);
    uint16_t port = 0;
    if (flags & flag_public_v4) {
      base::ipv4_address_t v4;
      io.raw(v4.bytes).u16(port);
      public_address = net_address_t(base::ip_address_t(v4), port);
    }
    if (flags & flag_short_text) io.str8(short_text);
    if (flags & flag_devices) io.list32(devices);
    if (flags & flag_versions) {
      std::vector<version_entry_t> more;
      io.list8(more);
      versions.insert(versions.end(), more.begin(), more.end());
    }
    if (flags & flag_network_id) io.str(network_id);
    if (network_id.empty()) network_id = empty_network_id;
    if (flags & flag_public_v6) {
      base::ipv6_address_t v6;
      io.raw(v6.bytes);
      public_address = net_address_t(base::ip_address_t(v6), public_address.first_port());
    }
  }

  bool relay_type() const { return (flags & flag_relay_type) != 0; }

  uint16_t flags = 0;
  uint32_t client_id = 0;
  base::string_t alias;
  std::vector<version_entry_t> versions;  // field 4 first, then field 9
  reserved_record_t reserved;
  net_address_t public_address;  // as the relay sees the client
  base::string_t short_text;
  std::vector<device_id_t> devices;
  base::string_t network_id;
};

// The announced version for this system's os type, all zero if none.
inline version_entry_t find_version_entry(const relay_accept_t& accept) {
  return find_version_entry(accept.versions);
}

// 0x03: the relay refuses the client and may name other relays.
class relay_refuse_t : public receive_only_packet_t<relay_refuse_t, 0x0301> {
 public:
  static constexpr uint32_t flag_no_retry = 1;

  explicit relay_refuse_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).code(result).u32(flags).list8(groups);
  }
  result_t result;
  uint32_t flags = 0;
  relay_group_list_t groups;
};

// 0x10: the client record, sent when its digest changed. The record is
// copied, so the host name, user name and further texts stay behind.
class client_info_packet_t : public fields_packet_t<client_info_packet_t, 0x1004> {
 public:
  client_info_packet_t() = default;
  explicit client_info_packet_t(const client_info_t& record) : info(record) {}
  explicit client_info_packet_t(base::prot::data_reader_t& reader) {
    read_from(reader);
    if (!reader.failed()) info.filled = true;
  }
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).rec(info);
  }
  client_info_t info;
};

class packet_12_t : public receive_only_packet_t<packet_12_t, 0x1200> {
 public:
  explicit packet_12_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u16(flags);
    if (flags & 0x1) io.str(alias);
    if (flags & 0x2) io.rec(reserved);
  }
  uint16_t flags = 0;
  base::string_t alias;
  reserved_record_t reserved;
};

// 0x17: device identifiers; kind 2 replaces the stored list, kind 1 pairs
// each with a u32. More than 65535 entries fail the packet.
class packet_17_t : public receive_only_packet_t<packet_17_t, 0x1700> {
 public:
  static constexpr uint32_t max_entries = 65535;
  struct entry_t {
    uint32_t value = 0;  // 0 for kind 2
    device_id_t id;
  };

  explicit packet_17_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u8(kind);
    if (kind != 1 && kind != 2) return;
    uint32_t count = static_cast<uint32_t>(entries.size());
    io.u32(value).count32(count);
    if constexpr (io_t::reading) {
      if (count > max_entries) return io.fail();
    }
    io.items(entries, count, [this](auto& io, entry_t& e) {
      if (kind == 1) io.u32(e.value);
      io.rec(e.id);
    });
  }
  uint8_t kind = 0;
  uint32_t value = 0;
  std::vector<entry_t> entries;
};

// 0x2e: also built locally (kind 2) to pass an object through the relay
// connection's own packet handling; such objects never travel.
class packet_2e_t : public receive_only_packet_t<packet_2e_t, 0x2e00> {
 public:
  explicit packet_2e_t(base::auto_acquire_t<base::acquirable_t> object)
      : kind(2), object(std::move(object)) {}
  explicit packet_2e_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u16(kind16);
    kind = kind16;
    io.u64(value);
    if (kind == 1) whole_list32(io, values);
  }
  uint16_t kind16 = 0;
  uint32_t kind = 0;
  uint64_t value = 0;
  std::vector<uint64_t> values;
  base::auto_acquire_t<base::acquirable_t> object;
};

class packet_34_t : public receive_only_packet_t<packet_34_t, 0x3400> {
 public:
  explicit packet_34_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u32(value);
    whole_list32(io, macs);
  }
  uint32_t value = 0;
  mac_list_t macs;
};

// 0x35: the local network report, sent as a plain packet.
class packet_35_t : public fields_packet_t<packet_35_t, 0x3500> {
 public:
  packet_35_t() = default;
  packet_35_t(uint32_t status, network_locations_t locations)
      : status(status), locations(std::move(locations)) {}
  explicit packet_35_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u32(first).u64(zero).u32(status);
    if (status != 0) return;
    io.list32(locations, [](auto& io, network_location_t& l) {
      uint64_t zero64 = 0;
      uint8_t zero8 = 0;
      uint8_t vendor[3];
      vendor[0] = static_cast<uint8_t>(l.vendor_prefix_word);  // memory order, little-endian
      vendor[1] = static_cast<uint8_t>(l.vendor_prefix_word >> 8);
      vendor[2] = l.vendor_prefix_byte;
      io.u64(zero64).u8(zero8).buf(l.id).buf(l.parent).str(l.name).raw(vendor);
      l.vendor_prefix_word = static_cast<uint16_t>(vendor[0] | vendor[1] << 8);
      l.vendor_prefix_byte = vendor[2];
    });
  }
  uint32_t first = 0;
  uint64_t zero = 0;
  uint32_t status = 0;
  network_locations_t locations;
};

class packet_36_t : public receive_only_packet_t<packet_36_t, 0x3600> {
 public:
  explicit packet_36_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u32(value).code(result);
  }
  uint32_t value = 0;
  result_t result;
};

class packet_39_t : public receive_only_packet_t<packet_39_t, 0x3900> {
 public:
  explicit packet_39_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u64(first).u32(second);
  }
  uint64_t first = 0;
  uint32_t second = 0;
};

// 0x4e: the device identity service's record (that service's registry).
class device_record_t : public fields_packet_t<device_record_t, 0x4e00> {
 public:
  struct entry_t {
    base::string_t key;
    base::string_t value;
    template <class io_t>
    void fields(io_t& io) {
      io.str(key).str(value);
    }
  };

  device_record_t() = default;
  explicit device_record_t(base::prot::data_reader_t& reader) { read_from(reader); }

  // Kind 0 writes its entries in ascending key order, whatever the order here.
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u32(request_id).u8(kind);
    if (kind == 1) {
      io.u8(flags);
      if (flags & 0x2) io.str(text);
      io.u8(byte).buf(blob);
    } else if (kind == 0) {
      io.u8(flags);
      if (flags & 0x1) io.buf(blob);
      if (flags & 0x2) io.str(text);
      if constexpr (io_t::reading)
        io.list32(entries);
      else
        io.list32(sorted_entries());
    }
  }

  uint32_t request_id = 0;
  uint8_t kind = 0;
  uint8_t flags = 0;
  base::string_t text;
  uint8_t byte = 0;
  base::auto_blob_t blob;
  std::vector<entry_t> entries;

 private:
  std::vector<entry_t> sorted_entries() const;
};

// 0x4f: the reply to 0x4e, code first; decoded by the device identity
// service itself.
class device_record_reply_t : public receive_only_packet_t<device_record_reply_t, 0x4f00> {
 public:
  explicit device_record_reply_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).code(result).u32(request_id);
    if (io.more()) io.u8(kind);
    if (kind == 1) io.boolean(flag);
    if (kind == 0) io.str(text).u8(byte).buf(blob);
    if (kind == 0 || kind == 1) io.u32(value);
  }
  result_t result;
  uint32_t request_id = 0;
  uint8_t kind = 255;  // when missing
  bool flag = false;
  base::string_t text;
  uint8_t byte = 0;
  base::auto_blob_t blob;
  uint32_t value = 0;
};

// 0x55: the session host's report to the peer, through the session's send
// buffer. The peer's answer has the same id: packet_55_reply_t.
class packet_55_t : public fields_packet_t<packet_55_t, 0x5500> {
 public:
  packet_55_t() = default;
  packet_55_t(uint64_t a, uint64_t b, uint64_t c, uint64_t d, base::string_t text)
      : values{a, b, c, d}, text(std::move(text)) {}
  explicit packet_55_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u32(first).u64(values[0]).u64(values[1]).u64(values[2]).u64(values[3]);
    io.str(text);
  }
  uint32_t first = 0;
  uint64_t values[4] = {};
  base::string_t text;
};

class packet_55_reply_t : public receive_only_packet_t<packet_55_reply_t, 0x5500> {
 public:
  explicit packet_55_reply_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).code(result).u32(value);
  }
  result_t result;
  uint32_t value = 0;
};

}  // namespace tqnet
