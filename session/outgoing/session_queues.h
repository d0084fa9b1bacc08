#pragma once
// The send queues of the outgoing session's packets: the service link's
// own, and the session channel's for options and chat.

#include <cstdint>

namespace app::outgoing {

inline constexpr std::uint8_t service_queue = 3;
inline constexpr std::uint8_t option_queue = 0;
inline constexpr std::uint8_t chat_queue = 5;

}  // namespace app::outgoing
