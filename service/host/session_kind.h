#pragma once
// The kinds of session a host runs, and the outcomes its incoming run
// reports to the admission (the authentication dialogue's values and the
// host's own refusals).

#include <cstdint>

namespace app {

enum session_kind_t : std::int32_t {
  session_kind_none = 0,
  session_kind_incoming = 1,
  session_kind_outgoing = 2,
  session_kind_playback = 3,
  session_kind_peer_information = 4,
  session_kind_recording = 5,
};

enum auth_outcome_t : std::uint32_t {
  // Ended, or no session process for an interactive dialogue.
  auth_ended = 0,
  auth_timed_out = 1,
  auth_failed = 2,
  // Refused without a dialogue (two-factor not usable, logon disabled,
  // file manager not allowed), or two-factor unavailable in the dialogue.
  auth_refused_no_dialogue = 4,
  auth_no_logon_frontend = 5,
  auth_rejected = 6,
  auth_accepted_by_user = 8,
  auth_password = 9,
  auth_token = 10,
  auth_two_factor = 11,
  auth_refused = 12,
  auth_internal_error = 13,
};

// 8 to 11.
inline bool is_accepted_outcome(std::uint32_t outcome) { return (outcome & ~3u) == 8; }

// The logon kind of the session start and the connection trace: 8 user, 9
// password, 10 token, 11 two-factor (written as "?").
std::uint8_t logon_kind_of(std::uint32_t outcome);

}  // namespace app
