#include "service/host/outgoing_relay_rules.h"

namespace app {

std::optional<std::uint32_t> peer_token_kind(std::uint32_t frontend_kind) {
  switch (frontend_kind) {
    case 0:
      return 1;
    case 1:
      return 2;
    case 2:
      return 4;
    default:
      return std::nullopt;
  }
}

std::uint32_t peer_information_flags(std::uint32_t peer_version) {
  std::uint32_t flags = 0;
  if (peer_version > 2) flags += 4;
  if (peer_version > 1) flags += 2;
  return flags;
}

}  // namespace app
