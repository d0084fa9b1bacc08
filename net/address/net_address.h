#pragma once
// The name of a peer or endpoint as users and settings write it: a numeric
// client id, an alias "name@domain", an IP address or a host name, each with
// up to eight ports and an optional short path suffix. A plain value.

#include <cstdint>

#include "base/net/ip_address.h"
#include "base/strings/string.h"

namespace base::prot {
class data_reader_t;
class data_writer_t;
}  // namespace base::prot

namespace tqnet {

// 1 to 253 bytes of labels joined by "."; every label 1 to 63 ASCII letters,
// digits or "-", not beginning or ending with "-".
bool is_valid_host_name(const base::string_t& text);

class net_address_t {
 public:
  enum kind_t : std::uint32_t {
    kind_invalid = 0,
    kind_alias = 1,
    kind_client_id = 2,
    kind_ip = 3,
    kind_host = 4,
  };
  static constexpr std::uint32_t max_ports = 8;

  // Kind 0, everything empty.
  net_address_t() = default;
  // Parses `text`; a failure leaves a fully reset invalid address.
  static net_address_t from_text(const base::string_t& text);
  explicit net_address_t(const base::string_t& text) : net_address_t(from_text(text)) {}
  // Kind 3 with that one port (also 0).
  net_address_t(const base::ip_address_t& ip, std::uint16_t port);
  // Kind 4, no validation.
  static net_address_t host(const base::string_t& name);
  static net_address_t host(const base::string_t& name, std::uint16_t port);
  // Kind 1, the text as it is.
  static net_address_t alias_of(const base::string_t& alias);
  // Kind 2.
  explicit net_address_t(std::uint32_t client_id);

  // Fills `target` from `text`; on failure `target` may hold partial results.
  static bool parse(const base::string_t& text, net_address_t& target);
  // List mode: "host:p1:p2...", every piece a port; single mode: one port
  // after the first ":".
  static bool parse_ports(const base::string_t& text, net_address_t& target, bool list);
  static bool parse_host(const base::string_t& text, net_address_t& target, bool list);

  // Keeps "/x" or "/x/y" (non-empty segments); anything else clears the path.
  void set_path(const base::string_t& suffix);
  // The kind is left alone.
  void set_ip(const base::ip_address_t& ip) { address_ = ip; }
  // True when present already or appended; false when 8 are held.
  bool add_port(std::uint16_t port);

  // Kinds equal and not 0; alias byte by byte, ids, IPs (ports and path
  // ignored), host text byte by byte with the same ports in order.
  bool operator==(const net_address_t& other) const;
  bool operator!=(const net_address_t& other) const { return !(*this == other); }

  // Kind 3: the address; kind 4: the host text as an address, else 0.0.0.0.
  base::ip_address_t to_ip_address() const;
  // Kind 3: the address text; kind 4: the host name; otherwise empty.
  base::string_t host_text() const;

  bool is_valid() const { return kind_ != kind_invalid; }
  std::uint32_t kind() const { return kind_; }
  base::string_t alias() const { return kind_ == kind_alias ? text_ : base::string_t(); }
  bool is_network_address() const { return kind_ == kind_ip || kind_ == kind_host; }
  std::uint32_t client_id() const { return kind_ == kind_client_id ? client_id_ : 0; }
  bool has_ports() const { return port_count_ != 0; }
  std::uint8_t port_count() const { return port_count_; }
  // Below port_count() only.
  std::uint16_t port(std::uint32_t index) const { return ports_[index]; }
  std::uint16_t first_port() const { return port_count_ ? ports_[0] : 0; }
  base::string_t path() const { return path_; }

  // "desk@team", "123", "10.0.0.1:80", "[fe80:0:0:0:0:0:0:1]:443", "host:1:2",
  // then the path; "invalid" for kind 0 or an unknown kind.
  base::string_t to_string() const;

  // u8 kind, str text, u32 id, u8 port count, the ports as u16, ip; the path
  // is not written. A port count above 8 fails the reader.
  void write(base::prot::data_writer_t& writer) const;
  void read(base::prot::data_reader_t& reader);

 private:
  void reset() { *this = net_address_t(); }

  std::uint32_t kind_ = kind_invalid;
  base::string_t text_;
  std::uint32_t client_id_ = 0;
  base::ip_address_t address_;
  std::uint16_t ports_[max_ports] = {};
  std::uint8_t port_count_ = 0;
  base::string_t path_;
};

}  // namespace tqnet
