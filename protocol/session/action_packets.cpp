#include "protocol/session/action_packets.h"

namespace app {

void session_permissions_packet_t::set(std::uint64_t id, std::uint32_t state) {
  for (entry_t& entry : entries) {
    if (entry.id == id) {
      entry.state = state;
      return;
    }
  }
  entries.append(entry_t{id, state});
}

const session_permissions_packet_t::entry_t* session_permissions_packet_t::find(
    std::uint64_t id) const {
  for (const entry_t& entry : entries) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

}  // namespace app
