#pragma once
// The ids the service registers on each kind of link, in the order it
// registers them (the order matters only for an id registered twice on one
// link), and the parts of the service that take each role-link message.

#include <cstdint>
#include <span>

namespace app {

enum class registration_set_t : std::uint8_t {
  // Role-process link, when the service accepts it.
  role_link_accept = 1,
  // Role-process link, when the main message handler starts serving it.
  role_link_serve = 2,
  // Peer connection of a fresh incoming network connection.
  incoming_connection = 3,
  // Session-process link of a playback session host.
  playback_session = 4,
  // Session-process link of the session host of a live session; 0x7b is
  // added only for sessions of kind 5 (screen_recording_id).
  session_process = 5,
  // Peer connection of the session host of a live session.
  session_peer = 6,
};

inline constexpr std::uint8_t screen_recording_id = 0x7b;
inline constexpr std::uint32_t screen_recording_session_kind = 5;

// The ids of a set in registration order; for session_process without the
// kind-dependent 0x7b.
std::span<const std::uint8_t> registration_ids(registration_set_t set);

// Who asks for a role-link packet message.
enum role_link_taker_t : std::uint16_t {
  taker_nobody = 0,
  taker_link_start = 1u << 0,
  taker_main_handler = 1u << 1,
  taker_session_setup = 1u << 2,
  taker_session_loop = 1u << 3,
  taker_auth_dialogue = 1u << 4,
  taker_wol_service = 1u << 5,
  taker_support_queue = 1u << 6,
};

// The takers of a role-link id (sets 1 and 2); taker_nobody for an id that
// is registered but never asked for, and for an id outside both sets.
std::uint16_t role_link_takers(std::uint8_t id);

}  // namespace app
