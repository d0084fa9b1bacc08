#include "protocol/service/discovery_packets.h"

namespace app {

const char* discovery_state_packet_t::state_name(std::uint32_t state) {
  switch (state) {
    case running:
      return "running";
    case stopped:
      return "stopped";
    case starting:
      return "starting";
    default:
      return "unknown";
  }
}

}  // namespace app
