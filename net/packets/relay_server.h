#pragma once
// A relay server as the connection methods use it (built from a relay
// group), and a proxy or other server endpoint. Plain values, here beside
// the packet records that carry their sources.

#include <cstdint>
#include <vector>

#include "base/error/result.h"
#include "base/net/ip_address.h"
#include "base/strings/string.h"

namespace base::prot {
class data_reader_t;
class data_writer_t;
}  // namespace base::prot

namespace tqnet {

struct relay_server_t {
  base::string_t name;
  base::string_t host;  // empty when known only by address
  base::ipv4_address_t ipv4;
  base::ipv6_address_t ipv6;
  std::vector<uint16_t> ports;  // no duplicates, in the order first given

  bool is_usable() const { return !host.empty() && !ports.empty(); }
  bool has_address() const { return ipv4.is_set() || ipv6.is_set(); }
  bool has_port(uint16_t port) const;
  // The host, else the IPv4 text, else the IPv6 text, else empty.
  base::string_t to_string() const;
};

struct server_addr_t {
  base::string_t kind;  // "https", "http", "socks"; empty when unset
  base::string_t host;
  uint16_t port = 0;
  base::string_t note;

  bool is_set() const { return !host.empty() && port != 0; }
  // "[none]", or "host:port (kind)" and " [note]" when there is a note.
  base::string_t to_string() const;
  // Unset a: whether b is set; else whether any field differs.
  static bool differs(const server_addr_t& a, const server_addr_t& b);

  // kind str, host str, port u16, note str.
  void write(base::prot::data_writer_t& writer) const;
  void read(base::prot::data_reader_t& reader);

  bool operator==(const server_addr_t&) const = default;
};

}  // namespace tqnet
