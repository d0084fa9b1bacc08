#pragma once
// Every absolute system path the program names ("/etc/...", "/var/log/...",
// "/Library/...", "/tmp/...") is formed here, so that a test can move the
// whole file system under a directory of its own by setting KORVANE_ROOT.
//
// The variable is read with secure_getenv, so a set-id start ignores it, and
// a process running as root ignores it unless the build enables the test
// seam (KORVANE_ROOT_SEAM): otherwise whoever starts a root process could
// point it at files of their own choosing.

#include <string>
#include <string_view>

namespace platform {

// The directory in KORVANE_ROOT, without a trailing "/"; empty when unset or
// not honoured in this process.
std::string file_system_root();

// `absolute` (which starts with "/") below the file-system root.
std::string system_path(std::string_view absolute);

// Whether this build lets a root process honour KORVANE_ROOT.
bool root_seam_enabled();

// The rule itself: the root named by `variable` (null when unset) for a
// process that does or does not run as root.
std::string choose_file_system_root(const char* variable, bool root_process, bool seam_enabled);

}  // namespace platform
