#include "protocol/session/host_link_packets.h"

#include <limits>

namespace app {

base::string_t peer_connection_packet_t::identity_hex() const {
  if (!identity.is_valid()) return "(null)";
  base::string_t text;
  const std::uint8_t* bytes = identity.data();
  for (std::uint32_t i = 0; i < identity.size(); ++i)
    text += base::string_t::format("%02x", bytes[i]);
  return text;
}

std::uint32_t link_stats_packet_t::rate_to_wire(double rate) {
  // A hair above the product keeps a rate read back from the wire (0.29
  // is 28.999... hundredths) at the number it came from.
  const double scaled = rate * 100.0 + 1e-6;
  if (!(scaled > 0)) return 0;  // also NaN
  if (scaled >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(scaled);
}

}  // namespace app
