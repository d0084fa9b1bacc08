#pragma once
// Helpers of the network tests (included by tests only).

#include <gtest/gtest.h>

#include "fiber/fiber.h"
#include "fiber/scheduler.h"
#include "fiber/test_helpers.h"
#include "fiber/timer.h"

namespace tqnet::test {

// Runs `body` as a fiber on a fresh scheduler until every fiber has ended.
template <class F>
void run_on_fiber(F body) {
  fiber::scheduler_t scheduler;
  fiber::test::hang_guard_t guard(scheduler);
  fiber::spawn(&scheduler, [&] { body(scheduler); });
  EXPECT_EQ(scheduler.run(), 0u);
}

// The next message for which `accept` returns true, within `timeout_ms`;
// others are dropped. Empty on time-out or quit.
template <class F>
fiber::msg_ref_t receive_matching(F accept, std::uint32_t timeout_ms = 5000) {
  fiber::timer_t timer;
  timer.start(timeout_ms);
  for (;;) {
    fiber::msg_ref_t msg = fiber::receive(true);
    if (!msg || fiber::msg_match<fiber::timer_t::expired_t>(&timer, msg)) return fiber::msg_ref_t();
    if (accept(msg)) return msg;
  }
}

}  // namespace tqnet::test
