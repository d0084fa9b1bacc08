#include "base/time/clock.h"

#include <cmath>
#include <limits>

#include "platform/clock_source.h"

namespace base {

namespace {

// Truncates toward zero. Negative rates run the clock backwards; products out
// of range (or NaN from a NaN rate) saturate instead of being undefined.
std::int64_t truncate_ms(double ms) {
  if (std::isnan(ms)) return 0;
  constexpr double limit = 9.2e18;  // just inside the int64 range
  if (ms >= limit) return std::numeric_limits<std::int64_t>::max();
  if (ms <= -limit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(ms);
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max()
               : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

std::int64_t stopwatch_t::now() { return static_cast<std::int64_t>(platform::monotonic_us()); }

std::int64_t scaled_clock_t::run_since_restart() const {
  return truncate_ms(static_cast<double>(stopwatch_.elapsed()) / 1000.0 * rate_);
}

std::int64_t scaled_clock_t::position() const {
  if (paused_) return accumulated_;
  return saturating_add(accumulated_, run_since_restart());
}

void scaled_clock_t::fold() {
  if (!paused_) accumulated_ = saturating_add(accumulated_, run_since_restart());
  stopwatch_.restart();
}

void scaled_clock_t::set_rate(double rate) {
  fold();
  rate_ = rate;
}

void scaled_clock_t::set_paused(bool paused) {
  fold();
  paused_ = paused;
}

void scaled_clock_t::seek(std::int64_t position_ms) {
  accumulated_ = position_ms;
  stopwatch_.restart();
}

void scaled_clock_t::reset() {
  accumulated_ = 0;
  stopwatch_.restart();
  paused_ = false;
}

}  // namespace base
