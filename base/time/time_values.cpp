#include "base/time/time_values.h"

#include <sys/time.h>

#include "platform/clock_source.h"

namespace base {

std::uint64_t wall_clock_us() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
         static_cast<std::uint64_t>(now.tv_usec);
}

std::uint64_t timespec_to_us(timespec_us_t value) {
  return value.seconds * 1000000u + value.nanoseconds / 1000u;
}

std::uint64_t uptime_ms() { return platform::monotonic_us() / 1000u; }

}  // namespace base
