#pragma once
// Where the running program's executable lies, read from /proc/self/exe.

#include <optional>
#include <string>

namespace platform {

// The absolute path of the running executable; empty when the system does not
// answer (errno tells why). When the file was replaced or removed after the
// start, the kernel marks the link " (deleted)"; the mark is dropped so that
// callers get the path a new instance would start from.
std::string executable_path();

// Test seam: while set, executable_path() answers with this text.
void set_executable_path_override(std::optional<std::string> path);

}  // namespace platform
