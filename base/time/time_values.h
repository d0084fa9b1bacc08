#pragma once
// Wall-clock and uptime values and their unit conversions.

#include <cstdint>

namespace base {

struct timespec_us_t {
  std::uint64_t seconds;
  std::uint64_t nanoseconds;
};

// The wall clock (gettimeofday) in microseconds since the epoch.
std::uint64_t wall_clock_us();
// seconds × 1,000,000 + nanoseconds ÷ 1000.
std::uint64_t timespec_to_us(timespec_us_t value);
// Whole seconds, truncated.
inline std::uint64_t us_to_seconds(std::uint64_t microseconds) { return microseconds / 1000000u; }
// Milliseconds since boot on the monotonic clock (not advancing during
// suspend).
std::uint64_t uptime_ms();

}  // namespace base
