#pragma once
// Runs a script text as a process of its own: written with exclusive
// creation into a private (0700) directory of the temporary directory, made
// 0500, started with posix_spawn and unlinked once started. The script runs
// as the calling process's user; it is never started on another user's
// behalf from here.

#include "base/process/process.h"
#include "base/strings/string.h"

namespace app {

// In a terminal only when a display is there ("x-terminal-emulator"); else
// it runs without one and the log says so. Empty handle on failure.
base::upid_t launch_script(const base::string_t& script, bool in_terminal);

// The same under `directory` with the file `name`; refuses a directory that
// is not this user's own 0700 one, and any file or link already at the path.
base::upid_t launch_script_at(const base::string_t& directory, const base::string_t& name,
                              const base::string_t& script, bool in_terminal);

// The private directory of this user's scripts below the temporary directory.
base::string_t script_directory();

}  // namespace app
