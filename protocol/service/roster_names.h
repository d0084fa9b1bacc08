#pragma once
// Names of the roster operations (by req_type) and of the invitation events,
// the texts their owners log.

#include <cstdint>

namespace app {

inline constexpr std::uint32_t roster_req_type_count = 25;

// "req_get_rosters" for 1 ... "req_roster_batch_o" for 24; "req_invalid" for
// 0 and for anything outside the table.
const char* roster_req_type_name(std::uint32_t req_type);

// "si_send_invite" for 1 ... "si_blocking_timer_ended" for 23; "unknown"
// for any other number (17 included, which has no name).
const char* invitation_event_name(std::uint32_t event);

}  // namespace app
