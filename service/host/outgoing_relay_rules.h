#pragma once
// Small rules of the outgoing run's relay between the frontend and the peer.

#include <cstdint>
#include <optional>

namespace app {

// The peer's token kind (0x1a) for the kind of a token the frontend
// presents (0x15): 0 logon token → 1, 1 volatile token → 2, 2 invitation →
// 4; none for other kinds, which are not passed on.
std::optional<std::uint32_t> peer_token_kind(std::uint32_t frontend_kind);

// The flags of the peer information (0x01) for the frontend: 2 from
// protocol version 2 on, plus 4 from version 3 on.
std::uint32_t peer_information_flags(std::uint32_t peer_version);

}  // namespace app
