#pragma once
// One running session host as the service lists it: what its counts and
// the admission read, and the fiber client packets for it go to.

#include <cstdint>
#include <optional>

#include "fiber/fiber.h"

namespace app {

// What the core's counts read of a session host.
struct session_entry_t {
  std::uint32_t session_kind = 0;
  std::uint32_t request_flags = 0;
  std::uint32_t host_kind = 0;  // 0 built, 1 incoming, 2 outgoing, 3 playback, 4 and 5 others
  std::uint32_t user_id = 0xffffffff;  // until known
  std::uint32_t session_number = 0;
  // The id a supporter's frontend reported its support session by (the
  // peer socket's connection value); none for every other session.
  std::optional<std::uint64_t> support_session;
  // The host's fiber: client packets for the session reach it as
  // client_forward_msg_t; null while the host takes none.
  fiber::fiber_t* fiber = nullptr;
};

}  // namespace app
