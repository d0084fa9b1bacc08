#pragma once
// Restarts this machine through the system's session manager (logind),
// never through a shell. This build has no D-Bus client, so the restart is
// refused outside tests. Below a test's file-system root, the variable
// KORVANE_RESTART_RECORD names a file (a path inside that root) where the
// request is recorded instead, one line per restart.

#include <string>

namespace platform {

// True when the restart was handed over (or recorded). The account is the
// one whose credentials were checked, empty for a plain restart; it is
// recorded, a password never reaches this call.
bool restart_machine(const std::string& account);

}  // namespace platform
