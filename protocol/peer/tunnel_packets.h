#pragma once
// TCP port tunnels and the VPN of a session between the two peers. Every
// class writes its revision byte (0) first; readers take it unchecked.
// IPv4 addresses travel as the u32 of their bytes in address order, IPv6
// ones in a trailing section that older peers leave out.

#include <cstdint>

#include "base/memory/blob.h"
#include "base/net/ip_address.h"
#include "base/strings/string.h"
#include "protocol/peer/peer_packet.h"
#include "protocol/records/tcp_tunnel_map.h"

namespace app {

// 0x33: open a tunnel connection to a destination.
class tunnel_open_packet_t : public tqnet::fields_packet_t<tunnel_open_packet_t, 0x3300> {
 public:
  tunnel_open_packet_t(const base::string_t& host, std::uint16_t port, std::uint64_t connection_id)
      : host(host), port(port), connection_id(connection_id) {}
  explicit tunnel_open_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    unchecked_revision(io, *this);
    io.str(host).u16(port).u64(connection_id);
  }

  base::string_t host;
  std::uint16_t port = 0;
  std::uint64_t connection_id = 0;
};

// 0x34: bytes of one tunnel connection.
class tunnel_data_packet_t : public tqnet::fields_packet_t<tunnel_data_packet_t, 0x3400> {
 public:
  tunnel_data_packet_t(std::uint32_t value, std::uint64_t connection_id,
                       const base::auto_blob_t& data)
      : value(value), connection_id(connection_id), data(data) {}
  explicit tunnel_data_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    unchecked_revision(io, *this);
    io.u32(value).u64(connection_id).buf(data);
  }

  std::uint32_t value = 0;
  std::uint64_t connection_id = 0;
  base::auto_blob_t data;
};

// 0x35: one tunnel connection ends.
class tunnel_close_packet_t : public tqnet::fields_packet_t<tunnel_close_packet_t, 0x3500> {
 public:
  explicit tunnel_close_packet_t(std::uint64_t connection_id) : connection_id(connection_id) {}
  explicit tunnel_close_packet_t(base::prot::data_reader_t& reader) : connection_id(0) {
    read_from(reader);
  }

  template <class io_t>
  void fields(io_t& io) {
    unchecked_revision(io, *this);
    io.u64(connection_id);
  }

  std::uint64_t connection_id;
};

// 0x36: a tunnel request (kind 0) or its acknowledge (1) with the sender's
// map, its backward map first, so that the receiver reads the sender's
// backward map as its own forward map and the other way round.
class tunnel_config_packet_t : public tqnet::fields_packet_t<tunnel_config_packet_t, 0x3600> {
 public:
  enum kind_t : std::uint8_t { kind_request = 0, kind_acknowledge = 1 };

  tunnel_config_packet_t(std::uint8_t kind, const tcp_tunnel_map_t& sender_rules)
      : kind(kind), first_map(sender_rules.backward), second_map(sender_rules.forward) {}
  explicit tunnel_config_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  // The rules as the receiver takes them.
  tcp_tunnel_map_t receiver_rules() const {
    return tcp_tunnel_map_t(tunnel_port_map_t(first_map), tunnel_port_map_t(second_map));
  }

  template <class io_t>
  void fields(io_t& io) {
    unchecked_revision(io, *this);
    io.u8(kind);
    port_map_fields(io, first_map);
    port_map_fields(io, second_map);
  }

  std::uint8_t kind = 0;
  tunnel_port_map_t first_map;
  tunnel_port_map_t second_map;

 private:
  // u32 count; per entry u16 local port, u8 4, str host, u32 0, u8 1, u16
  // port. The constant fields are skipped on reading.
  template <class io_t>
  static void port_map_fields(io_t& io, tunnel_port_map_t& map);
};

// 0x40 of the VPN feature: VPN control with a kind.
class vpn_packet_40_t : public tqnet::fields_packet_t<vpn_packet_40_t, 0x4000> {
 public:
  explicit vpn_packet_40_t(std::uint8_t kind) : kind(kind) {}
  explicit vpn_packet_40_t(base::prot::data_reader_t& reader) { read_from(reader); }

  bool both_v6() const { return address1.is_v6() && address2.is_v6(); }

  template <class io_t>
  void fields(io_t& io);

  std::uint8_t kind = 0;
  base::ip_address_t address1;
  base::ip_address_t address2;
  std::uint8_t value = 0;
  bool flag = false;
};

// 0x41 of the VPN feature: one IP packet between the tunnel devices.
class vpn_data_packet_t : public tqnet::fields_packet_t<vpn_data_packet_t, 0x4100> {
 public:
  vpn_data_packet_t(std::uint32_t value, const base::auto_blob_t& data)
      : value(value), data(data) {}
  explicit vpn_data_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    unchecked_revision(io, *this);
    io.u32(value).buf(data);
  }

  std::uint32_t value = 0;
  base::auto_blob_t data;
};

// 0x42 of the VPN feature: the address configuration the controlling side
// asks for, automatic (start address and netmask) or manual (netmask and
// both tunnel ends).
class vpn_address_config_packet_t
    : public tqnet::fields_packet_t<vpn_address_config_packet_t, 0x4200> {
 public:
  static vpn_address_config_packet_t automatic_form(const base::ip_address_t& start,
                                                    const base::ip_address_t& netmask);
  static vpn_address_config_packet_t manual_form(const base::ip_address_t& netmask,
                                                 const base::ip_address_t& end1,
                                                 const base::ip_address_t& end2);
  explicit vpn_address_config_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  bool all_v6() const { return start.is_v6() && netmask.is_v6() && end2.is_v6() && end1.is_v6(); }

  template <class io_t>
  void fields(io_t& io);

  bool automatic = false;
  base::ip_address_t end1;
  base::ip_address_t end2;
  base::ip_address_t start;
  base::ip_address_t netmask;

 private:
  vpn_address_config_packet_t() = default;
};

// An address as the u32 of its four bytes in address order; 0 for an
// address that is not IPv4. Read back as IPv4.
template <class io_t>
void ipv4_fields(io_t& io, base::ip_address_t& address) {
  std::uint32_t value = address.is_v4() ? base::ipv4_address_t(address.v4()).to_host_order() : 0;
  io.u32(value);
  if constexpr (io_t::reading) {
    if (io.ok()) address = base::ip_address_t(base::ipv4_address_t::from_host_order(value));
  }
}

// The 16 bytes of an IPv6 address; read back as IPv6.
template <class io_t>
void ipv6_fields(io_t& io, base::ip_address_t& address) {
  base::ipv6_address_t v6;
  if (address.is_v6()) v6 = base::ipv6_address_t(address.v6());
  io.raw(v6.bytes);
  if constexpr (io_t::reading) {
    if (io.ok()) address = base::ip_address_t(v6);
  }
}

template <class io_t>
void tunnel_config_packet_t::port_map_fields(io_t& io, tunnel_port_map_t& map) {
  std::uint32_t count = map.size();
  io.count32(count);
  if constexpr (io_t::reading) {
    map.clear();
    for (std::uint32_t i = 0; i < count && io.ok(); ++i) {
      std::uint16_t local_port = 0;
      tcp_tunnel_dest_t destination;
      std::uint8_t skipped_byte = 0;
      std::uint32_t skipped_word = 0;
      io.u16(local_port).u8(skipped_byte).str(destination.host).u32(skipped_word).u8(skipped_byte);
      io.u16(destination.port);
      if (io.ok()) map.set(local_port, destination);
    }
  } else {
    for (const auto& entry : map) {
      io.u16(entry.local_port).u8(std::uint8_t{4}).str(entry.destination.host);
      io.u32(std::uint32_t{0}).u8(std::uint8_t{1}).u16(entry.destination.port);
    }
  }
}

template <class io_t>
void vpn_packet_40_t::fields(io_t& io) {
  unchecked_revision(io, *this);
  io.u8(kind);
  if (kind == 1 || kind == 2 || kind == 6) ipv4_fields(io, address1);
  if (kind == 6) {
    base::ip_address_t again = address1;
    ipv4_fields(io, again);
    ipv4_fields(io, address2);
  }
  if (kind == 5) io.u8(value).boolean(flag);
  std::uint32_t v6_flag = both_v6() ? 1 : 0;
  if constexpr (io_t::reading) {
    if (!io.more()) return;
  }
  io.u32(v6_flag);
  if (v6_flag & 1) {
    ipv6_fields(io, address1);
    ipv6_fields(io, address2);
  }
}

template <class io_t>
void vpn_address_config_packet_t::fields(io_t& io) {
  unchecked_revision(io, *this);
  io.boolean(automatic);
  if (automatic) {
    ipv4_fields(io, start);
  } else {
    ipv4_fields(io, end1);
    ipv4_fields(io, end2);
  }
  ipv4_fields(io, netmask);
  if constexpr (io_t::reading) {
    // The form's other addresses are zero addresses of its family.
    if (automatic) {
      end1 = end2 = base::ip_address_t(base::ip_address_t::family_v4);
    } else {
      start = base::ip_address_t(base::ip_address_t::family_v4);
    }
  }
  std::uint32_t v6_flag = all_v6() ? 1 : 0;
  if constexpr (io_t::reading) {
    if (!io.more()) return;
  }
  io.u32(v6_flag);
  if (v6_flag & 1) {
    ipv6_fields(io, start);
    ipv6_fields(io, netmask);
    ipv6_fields(io, end1);
    ipv6_fields(io, end2);
  }
}

}  // namespace app
