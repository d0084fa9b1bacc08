#pragma once
// The TCP tunnel rules of one peer: a forward map (local port to the remote
// destination) and a backward map, each from a local u16 port to a host and
// port. A port given twice keeps the later destination.

#include <cstdint>

#include "base/containers/array.h"
#include "base/logging/logger.h"
#include "base/strings/string.h"

namespace base::prot {
class data_reader_t;
class data_writer_t;
}  // namespace base::prot

namespace app {

struct tunnel_destination_t {
  base::string_t host;
  std::uint16_t port = 0;

  friend bool operator==(const tunnel_destination_t&, const tunnel_destination_t&) = default;
};

// Listed in the order the ports were first given.
class tunnel_port_map_t {
 public:
  struct entry_t {
    std::uint16_t local_port = 0;
    tunnel_destination_t destination;
  };

  void set(std::uint16_t local_port, const tunnel_destination_t& destination);
  const tunnel_destination_t* find(std::uint16_t local_port) const;
  std::uint32_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() { entries_ = {}; }
  const entry_t* begin() const { return entries_.begin(); }
  const entry_t* end() const { return entries_.end(); }

 private:
  base::data::array_t<entry_t> entries_;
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

  tunnel_port_map_t forward;
  tunnel_port_map_t backward;

 private:
  base::logger_t logger_;
};

}  // namespace app
