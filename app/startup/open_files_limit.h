#pragma once
// Every session, mailbox and trace file costs descriptors; the soft limit
// that many systems start with (1024) runs out under load.

#include <sys/resource.h>

#include <cstdint>

namespace base {
class logger_t;
}

namespace app {

inline constexpr rlim_t wanted_open_files = 10240;

// Raises the soft RLIMIT_NOFILE to `wanted` when it is lower, never above
// the hard limit; a higher soft limit is kept. Failures are logged as
// warnings with errno and change nothing.
void raise_open_files_limit(base::logger_t& logger, rlim_t wanted = wanted_open_files);

}  // namespace app
