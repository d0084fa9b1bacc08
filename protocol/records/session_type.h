#pragma once
// The session type: the bit set of components a session request asks for.
// The incoming session uses the same word as its session flags, where 0x100
// marks a local recording session.

#include <cstdint>

#include "base/strings/string.h"

namespace app {

enum session_type_bit_t : std::uint32_t {
  session_type_desktop = 0x1,
  session_type_file_browser = 0x2,
  session_type_clipboard = 0x4,
  session_type_chat = 0x8,
  session_type_audio = 0x10,
  session_type_input = 0x20,
  session_type_tcp_tunnel = 0x40,
  session_type_vpn = 0x80,
  session_type_recording = 0x100,
};

// What the screen-recording service asks for: desktop, audio, recording.
inline constexpr std::uint32_t local_recording_session_type = 0x111;
// Chat, TCP tunnel and VPN.
inline constexpr std::uint32_t vpn_session_type = 0xc8;

// File browser without desktop.
inline bool is_file_manager_session(std::uint32_t type) { return (type & 0x3) == 0x2; }

// Bits 0 to 7 by name, each followed by ", ", higher bits by number followed
// by a blank, trailing commas and blanks cut; "invalid" for 0.
base::string_t session_type_text(std::uint32_t type);

}  // namespace app
