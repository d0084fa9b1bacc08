#pragma once
// The TCP tunnels of one session as one side runs them: the forward table
// lists the ports this side listens on (with the destination the peer
// connects to), the backward table the destinations this side agrees to
// connect to. A port given twice keeps the later destination.

#include <cstdint>
#include <unordered_map>

#include "base/containers/array.h"
#include "base/logging/logger.h"
#include "base/strings/string.h"

namespace base::prot {
class data_reader_t;
class data_writer_t;
}  // namespace base::prot

namespace app {

// Host texts compare exactly, case included.
struct tcp_tunnel_dest_t {
  base::string_t host;
  std::uint16_t port = 0;

  friend bool operator==(const tcp_tunnel_dest_t&, const tcp_tunnel_dest_t&) = default;
};

// Listed in the order the ports were first given, and found by port in one
// step: a peer's map may name every port, and a scan per entry made reading
// one map quadratic.
class tunnel_port_map_t {
 public:
  struct entry_t {
    std::uint16_t local_port = 0;
    tcp_tunnel_dest_t destination;
  };

  void set(std::uint16_t local_port, const tcp_tunnel_dest_t& destination);
  const tcp_tunnel_dest_t* find(std::uint16_t local_port) const;
  std::uint32_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() {
    entries_ = {};
    positions_.clear();
  }
  // Same size, and every entry of `other` here with an equal destination.
  bool same_as(const tunnel_port_map_t& other) const;
  const entry_t* begin() const { return entries_.begin(); }
  const entry_t* end() const { return entries_.end(); }

 private:
  base::data::array_t<entry_t> entries_;
  // Port to its place in `entries_`.
  std::unordered_map<std::uint16_t, std::uint32_t> positions_;
};

class tcp_tunnel_map_t {
 public:
  tcp_tunnel_map_t();
  tcp_tunnel_map_t(tunnel_port_map_t&& forward, tunnel_port_map_t&& backward);

  // Per map: u32 count, then per entry u16 local port, str host, u16 port;
  // the forward map first.
  void write(base::prot::data_writer_t& writer) const;
  // Replaces both maps; false when the reader failed.
  bool read(base::prot::data_reader_t& reader);

  // The forward entry of the port, or an empty host and port 0.
  tcp_tunnel_dest_t forward_destination(std::uint16_t port) const;
  // A backward entry names exactly this host text and port.
  bool backward_allows(const base::string_t& host, std::uint16_t port) const;
  // The forward ports in table order; none while forward is switched off.
  base::data::array_t<std::uint16_t> forward_ports() const;
  bool forward_active() const { return forward_enabled && !forward.empty(); }
  bool backward_active() const { return backward_enabled && !backward.empty(); }
  // Unless both flags and both tables are equal.
  bool differs(const tcp_tunnel_map_t& other) const;
  void log_entries() const;

  tunnel_port_map_t forward;
  tunnel_port_map_t backward;
  bool forward_enabled = true;
  bool backward_enabled = true;

 private:
  mutable base::logger_t logger_;
};

}  // namespace app
