#pragma once
// An administrator's unlock of the settings window, as the system-wide
// service learns of it. The privileged helper, which pkexec runs as root
// only after an administrator authenticated, leaves a grant for the process
// that asked (pkexec's parent): a file in root's private directory, named
// by the pid and holding the process's start time, so that a pid handed
// out again holds nothing. The service admits the machine-wide changes of
// a console user's frontend only from a process holding a grant; a grant
// ends with its process.

#include <cstdint>
#include <string>

namespace app {

// Records the grant for `pid`, which must run as `uid`; false, with
// `error`, otherwise. Grants of processes that ended are removed. Root only.
bool grant_settings_unlock(std::uint32_t pid, std::uint32_t uid, std::string& error);

// True when `pid`, as it runs now, holds a grant root made.
bool holds_settings_unlock(std::uint32_t pid);

}  // namespace app
