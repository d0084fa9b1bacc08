#pragma once
// The outgoing session's send queues (the service link's own, the session
// channel's for options and chat) and the bits of its feature flags.

#include <cstdint>

namespace app::outgoing {

inline constexpr std::uint8_t service_queue = 3;
inline constexpr std::uint8_t option_queue = 0;
inline constexpr std::uint8_t chat_queue = 5;

inline constexpr std::uint32_t feature_screen = 1u << 0;
inline constexpr std::uint32_t feature_file_manager = 1u << 1;
inline constexpr std::uint32_t feature_clipboard = 1u << 2;
inline constexpr std::uint32_t feature_audio = 1u << 4;
inline constexpr std::uint32_t feature_vpn = 1u << 7;

}  // namespace app::outgoing
