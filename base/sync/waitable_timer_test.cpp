#include "base/sync/waitable_timer.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/dispatch/dispatch_test_util.h"
#include "base/sync/wait_handler.h"
#include "base/sync/wait_set.h"
#include "base/time/clock.h"
#include "platform/clock_source.h"

namespace base {
namespace {

// Waits on the timer the way a worker does; consumes the signal.
bool signalled_within(waitable_t& timer, std::uint32_t milliseconds) {
  wait_set_t set(0);
  set.add(&timer, wait_set_t::readable, 0);
  return set.wait(milliseconds) == wait_signalled;
}

// Long enough for the timer thread to have looked at its deadline a few
// times (it looks every millisecond when the deadline is that close).
constexpr std::uint32_t quiet_ms = 5;
constexpr std::uint32_t signal_limit_ms = 10'000;

class waitable_timer_clock : public ::testing::Test {
 protected:
  platform::manual_clock_source_t clock_{5'000'000};
  platform::scoped_clock_source_t seam_{clock_};
};

TEST_F(waitable_timer_clock, expires_once_at_its_deadline) {
  struct case_t {
    const char* name;
    duration_t first;
    // At +1 ms: 0 nothing, 1 start again with `second`, 2 cancel.
    int then;
    duration_t second;
    // Microseconds after the first start; 0 for no expiry.
    std::uint64_t expiry;
  };
  const case_t cases[] = {
      {"single", 50'000, 0, 0, 50'000},
      {"re-armed shorter", 50'000, 1, 10'000, 11'000},
      {"re-armed longer", 10'000, 1, 50'000, 51'000},
      {"cancelled", 50'000, 2, 0, 0},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    waitable_timer_t timer;
    std::uint64_t at = 0;
    auto advance_to = [&](std::uint64_t target) {
      clock_.advance_us(target - at);
      at = target;
    };
    EXPECT_TRUE(timer.start(c.first));
    EXPECT_EQ(timer.remaining(), c.first);
    advance_to(1000);
    if (c.then == 1) {
      EXPECT_TRUE(timer.start(c.second));
    } else if (c.then == 2) {
      EXPECT_TRUE(timer.cancel());
    }
    if (c.expiry != 0) {
      advance_to(c.expiry - 1);
      // remaining() is also a call into the timer thread, which then looks
      // at the clock again.
      EXPECT_EQ(timer.remaining(), 1u);
      EXPECT_FALSE(signalled_within(timer, quiet_ms));
      advance_to(c.expiry);
      EXPECT_TRUE(signalled_within(timer, signal_limit_ms));
    }
    advance_to(at + 200'000);
    EXPECT_EQ(timer.remaining(), 0u);
    EXPECT_FALSE(signalled_within(timer, quiet_ms));
  }
}

TEST(waitable_timer, expires_after_its_duration_on_the_real_clock) {
  waitable_timer_t timer;
  stopwatch_t watch;
  timer.start(50'000);
  ASSERT_TRUE(signalled_within(timer, signal_limit_ms));
  // Never early; late by any amount on a loaded machine.
  EXPECT_GE(watch.elapsed(), 50'000);

  // A microsecond: the next pass of the timer loop.
  timer.start(1);
  EXPECT_TRUE(signalled_within(timer, signal_limit_ms));
}

TEST(waitable_timer, a_handler_runs_once_per_expiry) {
  event_dispatcher_t dispatcher(2);
  dispatcher.start();
  waitable_timer_t timer;
  test::counter_t calls;
  wait_handler_t handler(&dispatcher, &timer,
                         wait_handler_t::callable_t([&calls](std::int32_t*) { calls.bump(); }));
  test::on_control_thread(dispatcher, [&] { handler.start(); });
  timer.start(1000);
  ASSERT_TRUE(calls.wait_for(1));
  timer.start(1000);
  ASSERT_TRUE(calls.wait_for(2));
  test::on_control_thread(dispatcher, [&] { handler.stop(); });
  EXPECT_EQ(calls.count(), 2);
  dispatcher.stop();
}

TEST(waitable_timer, destroying_an_armed_timer_is_safe) {
  // Expiring at about the moment of destruction, and long before it.
  for (int i = 0; i < 20; ++i) {
    auto timer = std::make_unique<waitable_timer_t>();
    ASSERT_TRUE(timer->start(static_cast<duration_t>(i % 4 == 0 ? 1 : 1000 * i)));
    timer.reset();
  }
  // The timer thread took the destroyed timers off its list and still
  // serves the next one.
  waitable_timer_t survivor;
  ASSERT_TRUE(survivor.start(1));
  EXPECT_TRUE(signalled_within(survivor, signal_limit_ms));
}

TEST(waitable_timer_death, a_timed_wait_ends_the_process) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        waitable_timer_t timer;
        timer.wait_for(10);
      },
      "time limit");
}

}  // namespace
}  // namespace base
