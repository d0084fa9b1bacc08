#pragma once
// Where the running program's executable lies, read from /proc/self/exe.

#include <string>

namespace platform {

// The absolute path of the running executable; empty when the system does not
// answer (errno tells why). When the file was replaced or removed after the
// start, the kernel marks the link " (deleted)"; the mark is dropped so that
// callers get the path a new instance would start from.
std::string executable_path();

}  // namespace platform
