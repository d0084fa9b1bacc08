#pragma once
// A one-shot timer of a fiber. The actor recognises its expiry with
//   fiber::msg_match<fiber::timer_t::expired_t>(&timer, msg)

#include <cstdint>

#include "fiber/basic_timer.h"

namespace fiber {

class timer_t : public basic_timer_t<timer_t> {
 public:
  // With `attach_now`, bound to the current fiber at once.
  explicit timer_t(bool attach_now = true) : basic_timer_t(this, attach_now) {}

  // Expires once after `delay_ms`; a pending or undelivered expiry is dropped.
  void start(std::uint32_t delay_ms) { restart(delay_ms); }
};

}  // namespace fiber
