#pragma once
// Compound fields that several network-layer packets share, in the wire
// notation (base/wire/wire.h): pass them to io.rec() or call the endpoint
// group functions from a class's fields().
//
// An endpoint list travels as two groups: the IPv4 entries where the packet
// table puts `endpoints4`, the IPv6 entries as `endpoints6` at the very end
// of the packet. Readers append both groups to one list (IPv4 first) and
// read the IPv6 group only when bytes remain. `rec blob` is io.buf() of a
// base::auto_blob_t.

#include <cstdint>
#include <utility>
#include <vector>

#include "base/net/mac_address.h"
#include "base/wire/wire.h"
#include "net/packets/ip_endpoint.h"

namespace tqnet {

using ip_endpoint_list_t = std::vector<ip_endpoint_t>;
using mac_list_t = std::vector<base::mac_address_t>;

namespace field_detail {

// Count, then {u8 kind, address, u16 port} for the entries of one family.
template <class io_t>
void endpoint_group(io_t& io, ip_endpoint_list_t& list, uint8_t family) {
  if constexpr (io_t::reading) {
    uint32_t count = 0;
    io.count32(count);
    // No reserve: each entry is appended once its bytes were there.
    for (uint32_t i = 0; i < count && io.ok(); ++i) {
      ip_endpoint_t entry;
      entry.address = base::ip_address_t(family);
      uint8_t kind = 0;
      io.u8(kind).raw(entry.address.data(), entry.address.byte_length()).u16(entry.port);
      if (!io.ok()) break;
      entry.kind = kind;
      list.push_back(entry);
    }
  } else {
    uint32_t count = 0;
    for (const ip_endpoint_t& entry : list) count += entry.address.family() == family;
    io.count32(count);
    for (const ip_endpoint_t& entry : list) {
      if (entry.address.family() != family) continue;
      io.u8(static_cast<uint8_t>(entry.kind))
          .raw(entry.address.data(), entry.address.byte_length())
          .u16(entry.port);
    }
  }
}

}  // namespace field_detail

// `rec endpoints4`: the IPv4 entries. The address bytes in network order are
// what the big-endian u32 of the table carries.
template <class io_t>
void endpoints4(io_t& io, ip_endpoint_list_t& list) {
  field_detail::endpoint_group(io, list, base::ip_address_t::family_v4);
}

// `rec endpoints6`, last in its packet: the IPv6 entries; read only when
// bytes remain.
template <class io_t>
void endpoints6(io_t& io, ip_endpoint_list_t& list) {
  if (!io.more()) return;
  field_detail::endpoint_group(io, list, base::ip_address_t::family_v6);
}

// `rec u32_list`, `rec u64_list`, `rec mac_list`: u32 count, then the
// elements. The reader replaces the target only when the whole list was
// read, so a truncated packet leaves the previous contents.
template <class io_t, class C>
void whole_list32(io_t& io, C& list) {
  if constexpr (io_t::reading) {
    C fresh;
    io.list32(fresh);
    if (io.ok()) list = std::move(fresh);
  } else {
    io.list32(list);
  }
}

// `rec version_entry`: the program version a relay announces for one
// operating system; os type 0 means no entry.
struct version_entry_t {
  uint32_t os_type = 0;  // u16 on the wire
  uint16_t major = 0;
  uint16_t minor = 0;
  uint16_t patch = 0;

  template <class io_t>
  void fields(io_t& io) {
    uint16_t os = static_cast<uint16_t>(os_type);
    io.u16(os).u16(major).u16(minor).u16(patch);
    os_type = os;
  }
  bool operator==(const version_entry_t&) const = default;
};

// The entry for this system's os type (base::os_type()), all zero if none.
version_entry_t find_version_entry(const std::vector<version_entry_t>& entries);

// `rec reserved_record`, kept for another feature: u8 (ignored on reading),
// str, four u32.
struct reserved_record_t {
  base::string_t text;
  uint32_t values[4] = {};

  template <class io_t>
  void fields(io_t& io) {
    uint8_t ignored = 0;
    io.u8(ignored).str(text).u32(values[0]).u32(values[1]).u32(values[2]).u32(values[3]);
  }
  bool operator==(const reserved_record_t&) const = default;
};

// The reader forms by their usual names.
void read_mac_list(base::prot::data_reader_t& reader, mac_list_t& list);

}  // namespace tqnet

namespace base::prot {
void read_u32_array(data_reader_t& reader, std::vector<uint32_t>& list);
void read_u64_array(data_reader_t& reader, std::vector<uint64_t>& list);
}  // namespace base::prot
