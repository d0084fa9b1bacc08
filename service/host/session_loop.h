#pragma once
// The running phase of a session host: packets between the peer link and
// the session process, the session-wide rules that gate them, and the rest
// to the common step until it ends the session.

#include <cstdint>
#include <functional>

namespace app {

class session_host_t;
struct session_loop_env_t;

// Pushes bytes as one entry into a peer-link queue with a tag (the raw form
// of a channel envelope's payload).
using raw_push_t = std::function<void(const void* bytes, std::uint32_t length, std::uint32_t queue,
                                      std::uint8_t tag)>;

// What the loop keeps the session process told of; all off by default.
struct session_loop_context_t {
  // The peer link's figures every second (0x11).
  bool send_statistics = false;
  // The route now and after every change (0x10).
  bool report_connection = false;
  // The send buffer adapts its block limit; each change is reported (0x05, 0x50).
  bool apply_block_limit = false;
  std::uint32_t statistics_ms = 1000;
  // How often the controlled side's activity may be reported again.
  std::uint32_t activity_ms = 5000;
};

// Returns when the session is over.
void run_session_loop(session_host_t& host, session_loop_env_t& env, const raw_push_t& push_raw,
                      const session_loop_context_t& context = {});

}  // namespace app
