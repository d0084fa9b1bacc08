#pragma once
// A time-out measured from a start on the 32-bit millisecond clock. Passed
// by value to connect and handshake operations, so several steps share one
// time budget.

#include <cstdint>

namespace base {

struct deadline_t {
  std::uint32_t start_ms = 0;
  // 0: no time-out.
  std::uint32_t duration_ms = 0;

  // Starts now (the low 32 bits of the monotonic millisecond clock).
  static deadline_t starting_now(std::uint32_t duration_ms);
  void start(std::uint32_t duration);

  bool unlimited() const { return duration_ms == 0; }
  // Time left at `now_ms`, 0 once passed; the clock may have wrapped since
  // the start. Meaningless for an unlimited deadline (gives 0).
  std::uint32_t time_left_ms(std::uint32_t now_ms) const;
  std::uint32_t time_left_ms() const;
  bool passed() const { return !unlimited() && time_left_ms() == 0; }

  // Starts `timer` (anything with start(ms), normally a fiber::timer_t) for
  // the time left; a passed deadline fires at the next scheduler round, an
  // unlimited one starts nothing.
  template <class timer_type>
  void start_timer(timer_type& timer) const {
    if (!unlimited()) timer.start(time_left_ms());
  }
};

}  // namespace base
