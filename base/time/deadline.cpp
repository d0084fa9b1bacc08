#include "base/time/deadline.h"

#include "base/time/time_values.h"

namespace base {

namespace {
std::uint32_t now_ms32() { return static_cast<std::uint32_t>(uptime_ms()); }
}  // namespace

deadline_t deadline_t::starting_now(std::uint32_t duration) {
  deadline_t deadline;
  deadline.start(duration);
  return deadline;
}

void deadline_t::start(std::uint32_t duration) {
  start_ms = now_ms32();
  duration_ms = duration;
}

std::uint32_t deadline_t::time_left_ms(std::uint32_t now) const {
  // Unsigned subtraction gives the elapsed time across a wrap of the clock.
  const std::uint32_t elapsed = now - start_ms;
  return elapsed >= duration_ms ? 0 : duration_ms - elapsed;
}

std::uint32_t deadline_t::time_left_ms() const { return time_left_ms(now_ms32()); }

}  // namespace base
