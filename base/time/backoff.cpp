#include "base/time/backoff.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/crypto/random.h"

namespace base {

namespace {

// Truncates a non-negative double to u32, saturating; NaN and negatives give 0.
uint32_t clamp_to_u32(double value) {
  if (!(value > 0)) return 0;
  if (value >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(value);
}

}  // namespace

backoff_t::backoff_t() : random_below_(base::random_below) {}

backoff_t::backoff_t(random_below_fn_t random_below) : random_below_(std::move(random_below)) {
  if (!random_below_) random_below_ = base::random_below;
}

void backoff_t::set_initial(uint32_t ms) {
  initial_ms_ = ms;
  max_ms_ = std::max(max_ms_, ms);
}

void backoff_t::set_max(uint32_t ms) {
  max_ms_ = ms;
  initial_ms_ = std::min(initial_ms_, ms);
}

void backoff_t::grow() {
  // The product is capped in double before truncation, so a large factor
  // cannot overflow the 32-bit delay.
  double grown = static_cast<double>(current_ms_) * factor_;
  current_ms_ = std::min(max_ms_, clamp_to_u32(grown));
}

uint32_t backoff_t::delay() const {
  // A negative or absurd jitter would otherwise turn into a huge random limit.
  uint32_t spread = clamp_to_u32(std::trunc(static_cast<double>(current_ms_) * jitter_));
  spread = std::min<uint32_t>(spread, INT32_MAX);
  uint64_t limit = static_cast<uint64_t>(spread) * 2;
  uint32_t r = random_below_(static_cast<uint32_t>(std::min<uint64_t>(limit, UINT32_MAX)));
  int64_t value = static_cast<int64_t>(current_ms_) - spread + r;
  if (value <= 0) return 0;
  return static_cast<uint32_t>(std::min<int64_t>(value, UINT32_MAX));
}

uint32_t backoff_t::next() {
  uint32_t result = delay();
  grow();
  return result;
}

}  // namespace base
