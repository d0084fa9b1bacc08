#pragma once
// A timer that fires a bounded number of times at one interval, then moves
// on to the next phase (another interval and bound) while one is queued.
// The count runs on across phases. Built on the fiber that receives it.

#include <cstdint>
#include <deque>

#include "fiber/timer.h"

namespace app {

class discovery_schedule_t {
 public:
  discovery_schedule_t(std::uint32_t interval_ms, std::uint32_t limit)
      : interval_ms_(interval_ms), limit_(limit) {}

  // A further phase, taken when the present one is spent.
  void then(std::uint32_t interval_ms, std::uint32_t limit) {
    phases_.push_back({interval_ms, limit});
  }

  // Counts one step and starts the timer for the next; false (timer idle)
  // when every phase is spent.
  bool next();

  bool is_expiry(const fiber::msg_ref_t& msg) const {
    return fiber::msg_match<fiber::timer_t::expired_t>(&timer_, msg) != nullptr;
  }
  std::uint32_t count() const { return count_; }
  void stop() { timer_.stop(); }

 private:
  struct phase_t {
    std::uint32_t interval_ms;
    std::uint32_t limit;
  };

  fiber::timer_t timer_;
  std::uint32_t interval_ms_;
  std::uint32_t limit_;
  std::uint32_t count_ = 0;
  std::deque<phase_t> phases_;
};

}  // namespace app
