#pragma once
// Small rules of a running session: the recording file's name, the
// permission state the session goes by, the clipboard bits' effect on it,
// whether a remote restart may be offered, and how a wake request's relay
// answer reaches the session process.

#include <cstdint>
#include <unordered_map>

#include "base/error/result.h"
#include "base/memory/acquirable.h"
#include "base/strings/string.h"
#include "protocol/records/permission.h"
#include "protocol/records/user_identity.h"
#include "protocol/session/action_packets.h"

namespace app {

using option_states_t = std::unordered_map<std::uint64_t, std::uint32_t>;

inline constexpr std::uint32_t default_permission_state = 8;  // supported
// How much of a name another machine chose goes into a file name.
inline constexpr std::uint32_t recorded_name_limit = 64;

// "incoming " or "outgoing ", the peer ("name (id)" or "id"), "-", this
// side ("user (id)" or "id") and " %i.korvane" (the recorder fills the
// index). Built by concatenation, never as a format: the names are outside
// text. Control characters are dropped, names capped, and characters that
// file names forbid become '-'.
base::string_t recording_file_name(bool incoming, const user_identity_t& peer,
                                   const base::string_t& own_user, std::uint32_t own_id);
// Makes the folder for the recorded user `uid` (see make_user_folder);
// false, the outputs unchanged, when it cannot.
bool recording_place(const base::string_t& folder, std::uint32_t uid, bool incoming,
                     const user_identity_t& peer, const base::string_t& own_user,
                     std::uint32_t own_id, base::string_t& out_folder, base::string_t& out_name);

// The chosen permissions decide alone once they exist; else the states the
// peer's options set; else the default.
permission_state_t permission_state_of(
    const base::auto_acquire_t<session_permissions_packet_t>& requested,
    const option_states_t& states, std::uint64_t permission);
// Bit 0 enables clipboard text, bit 1 clipboard files; a clear bit disables.
void apply_clipboard_bits(option_states_t& states, std::uint32_t bits);
// Both input and restart are listed and allowed in the chosen permissions.
bool restart_allowed(const base::auto_acquire_t<session_permissions_packet_t>& requested);
// What the session process is told of a failed wake request.
result_t wake_result_for_process(const result_t& relay_result);

}  // namespace app
