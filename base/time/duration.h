#pragma once
// A span of time in microseconds, as timers take it.

#include <cstdint>

namespace base {

using duration_t = std::uint64_t;

}  // namespace base
