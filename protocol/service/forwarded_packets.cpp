#include "protocol/service/forwarded_packets.h"

namespace app {

const char* invitation_state_name(std::uint8_t state) {
  switch (state) {
    case invitation_state_packet_t::active:
      return "active";
    case invitation_state_packet_t::rejected:
      return "rejected";
    case invitation_state_packet_t::canceled:
      return "canceled";
    case invitation_state_packet_t::failed:
      return "failed";
    default:
      return "unknown";
  }
}

}  // namespace app
