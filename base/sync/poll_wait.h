#pragma once
// One descriptor waited on until it is readable, the way every waitable of
// a single descriptor waits.

#include <cstdint>

namespace base {

// At most `milliseconds` (0: no limit), through interruptions; gives a
// wait_result_t (wait_error with errno set).
std::int32_t wait_readable(int fd, std::uint32_t milliseconds);

}  // namespace base
