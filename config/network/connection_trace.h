#pragma once
// "connection_trace.txt": the user-visible record of every session a peer
// opened or that was refused, and of every session invitation. One CR LF
// line per event; the service and the user processes may append at once,
// so every line is written under an exclusive lock on the file.

#include <cstdint>

#include "base/strings/string.h"

namespace app::connection_trace {

// How a session was authorised, or what happened to an invitation.
enum kind_t : uint32_t {
  kind_token = 0,
  kind_password = 1,
  kind_user = 2,
  kind_user_switch = 3,
  kind_restored = 4,
  kind_rejected = 6,
  kind_invitation = 7,  // sent or received, by the incoming flag
  kind_invitation_rejected = 8,
  kind_invitation_canceled = 9,
};

// The 19-character kind text of the line; "?" for an unknown kind.
base::string_t kind_text(uint32_t kind, bool incoming);

// The peer's text with every control character replaced by "?", so that a
// peer cannot break or forge lines.
base::string_t printable_peer(const base::string_t& peer);

// One line: direction, time, kind, peer (right-aligned in 20 characters,
// never cut) and number, separated by four blanks, ending in CR LF.
base::string_t format_line(const base::string_t& time_text, const base::string_t& peer,
                           int32_t number, uint32_t kind, bool incoming);

// Appends the line for now to "connection_trace.txt" in the system data
// directory (the flag, read at the call, is true) or the user data
// directory. Failures are logged; the line is then lost.
void append(const bool& in_system_dir, const base::string_t& peer, int32_t number, uint32_t kind,
            bool incoming);

}  // namespace app::connection_trace
