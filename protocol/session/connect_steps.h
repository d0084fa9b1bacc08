#pragma once
// What the outgoing session does with each connect step (packet 0x14) its
// session host sends, and what the session host of an outgoing session sends
// its session process for each session event of the peer. Both are tables, so
// the sessions and the session host look the answer up instead of repeating
// the mapping in code.

#include <cstdint>

namespace app {

// The connect steps by name; the values are the wire bytes of packet 0x14.
enum connect_step_t : std::uint8_t {
  connect_step_connected = 0,
  connect_step_answered = 1,
  connect_step_in_session = 3,
  connect_step_reset = 4,
  connect_step_reset_done = 5,
  connect_step_own_handler = 6,
  connect_step_state_2 = 8,
  connect_step_to_listener = 9,
  connect_step_restarting = 10,
  connect_step_description_wait = 15,
  connect_step_in_session_alt = 14,
};

struct connect_step_reaction_t {
  enum action_t : std::uint8_t {
    ignore = 0,
    // Sets the connect state to `state`.
    set_state,
    // Logs, resets the per-connection counters and pending work, answers
    // with step `answer`.
    reset_and_answer,
    // Runs the outgoing session's own handler of the step.
    own_handler,
    // Passes the step to the session listener.
    to_listener,
    // Logs, marks a peer restart in progress and reports the end reason
    // `end_reason` (session-end category) with status `status`.
    mark_restart,
    // Clears the restart mark when set, then sets the connect state.
    clear_restart_set_state,
    // Reports result_unknown with status `status`.
    report_unknown,
  };
  action_t action = ignore;
  std::uint8_t state = 0;
  std::uint8_t answer = 0;
  std::uint8_t status = 0;
  std::uint32_t end_reason = 0;
};

// The reaction to a received step; ignore for every step not listed.
connect_step_reaction_t connect_step_reaction(std::uint8_t step);

// How long the session host waits after step 15 before it goes on.
inline constexpr std::uint32_t description_wait_ms = 7500;

// What the session host of an outgoing session passes on for a session event
// (packet 0x18 of the peer: a kind byte and a flags word).
struct peer_event_translation_t {
  enum phase_t : std::uint8_t { any = 0, authentication, session };
  enum action_t : std::uint8_t {
    log_only = 0,
    // Packet 0x09 kind `value`, waiting flag = bit 1 of the event's flags.
    auth_state,
    // Packet 0x17 kind `value`.
    session_action,
    // Packet 0x14 step `value`.
    connect_step,
    // Packet 0x14: step `value` when bit 2 of the flags is set, else step
    // `alt_value` followed by closing a running session recording.
    connect_step_by_bit2,
    // When the host's options allow it: close the recording, send 0x17 kind
    // `value`, close the session link and start over in the other direction.
    switch_sides,
    // Packet 0x14 step `value`, then keep receiving until the session ends.
    connect_step_then_drain,
    // When the host's condition holds: close the recording and send 0x14
    // step `value`; otherwise log only.
    connect_step_if_allowed,
  };
  phase_t phase = any;
  action_t action = log_only;
  std::uint8_t value = 0;
  std::uint8_t alt_value = 0;
};

peer_event_translation_t translate_peer_event(std::uint8_t event_kind);

}  // namespace app
