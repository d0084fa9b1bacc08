#pragma once
// The session feature bits of packets 0x00, 0x02 and 0x0d and the text the
// session host logs for a set of them.

#include <cstdint>

#include "base/strings/string.h"

namespace app {

enum session_feature_bit_t : std::uint32_t {
  session_feature_deskrt = 1u << 0,
  session_feature_filebrowser = 1u << 1,
  session_feature_clipboard = 1u << 2,
  session_feature_chat = 1u << 3,
  session_feature_audio = 1u << 4,
  session_feature_input = 1u << 5,
  session_feature_tcp_tunnel = 1u << 6,
  session_feature_vpn = 1u << 7,
};

// Named bits joined by ", ", unnamed bits as their number; "invalid" for 0.
base::string_t format_session_features(std::uint32_t features);

}  // namespace app
