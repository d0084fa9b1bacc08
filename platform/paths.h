#pragma once
// Every absolute system path the program names ("/etc/...", "/var/log/...",
// "/Library/...", "/tmp/...") is formed here, so that a test can move the
// whole file system under a directory of its own by setting KORVANE_ROOT.

#include <string>
#include <string_view>

namespace platform {

// The directory in KORVANE_ROOT, without a trailing "/"; empty when unset.
std::string file_system_root();

// `absolute` (which starts with "/") below the file-system root.
std::string system_path(std::string_view absolute);

}  // namespace platform
