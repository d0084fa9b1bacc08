#include "base/time/rate_counter.h"

namespace base {

std::uint32_t rate_counter_t::tick() {
  if (static_cast<double>(stopwatch_.elapsed()) / 1e6 >= 1.0) {
    last_rate_ = count_;
    stopwatch_.restart();
    count_ = 1;
  } else {
    ++count_;
  }
  return last_rate_;
}

}  // namespace base
