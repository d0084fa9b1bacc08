#pragma once
// Events per second: tick once per event and read the count of the last
// completed second.

#include <cstdint>

#include "base/time/clock.h"

namespace base {

class rate_counter_t {
 public:
  rate_counter_t() = default;

  // Counts one event; gives the number of events of the last completed
  // second (0 during the first). The event that closes a second is the
  // first of the next.
  std::uint32_t tick();

 private:
  stopwatch_t stopwatch_;
  std::uint32_t count_ = 0;
  std::uint32_t last_rate_ = 0;
};

}  // namespace base
