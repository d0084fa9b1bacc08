#include "base/time/periodic_timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "base/dispatch/dispatch_test_util.h"
#include "base/time/clock.h"
#include "platform/clock_source.h"

namespace base {
namespace {

TEST(periodic_timer, period_is_a_million_over_the_rate_truncated) {
  event_dispatcher_t dispatcher(1);
  const std::pair<std::uint32_t, std::uint64_t> cases[] = {
      {25, 40'000}, {3, 333'333}, {60, 16'666}, {1, 1'000'000}, {0, 1'000'000},
  };
  for (const auto& [rate, period] : cases) {
    periodic_timer_t timer(&dispatcher, rate, nullptr);
    EXPECT_EQ(timer.period_us(), period) << rate;
  }
}

class periodic_timer_clock : public ::testing::Test {
 protected:
  void SetUp() override { dispatcher_.start(); }
  void TearDown() override { dispatcher_.stop(); }

  // Waits until the tick has armed the timer again (0 while it has not).
  std::uint64_t rearmed(periodic_timer_t& timer) {
    for (int i = 0; i < 10'000; ++i) {
      if (std::uint64_t left = timer.time_to_next_tick()) return left;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return 0;
  }

  platform::manual_clock_source_t clock_{5'000'000};
  platform::scoped_clock_source_t seam_{clock_};
  event_dispatcher_t dispatcher_{2};
};

TEST_F(periodic_timer_clock, the_next_tick_is_due_a_period_after_the_last_began) {
  struct case_t {
    std::uint64_t callback_us;
    std::uint64_t rearm_us;
  };
  const case_t cases[] = {
      {0, 40'000}, {15'000, 25'000},
      {39'999, 1}, {40'000, 1},  // overran: the next tick follows at once
      {90'000, 1},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.callback_us);
    test::counter_t ticks;
    periodic_timer_t timer(&dispatcher_, 25, ret_method_t<void>([&] {
      clock_.advance_us(c.callback_us);
      ticks.bump();
    }));
    timer.start_async();
    dispatcher_.sync();
    timer.start_ticking();
    EXPECT_EQ(timer.time_to_next_tick(), 40'000u);
    clock_.advance_us(40'000);
    timer.time_to_next_tick();  // lets the timer thread see the new time
    ASSERT_TRUE(ticks.wait_for(1));
    EXPECT_EQ(rearmed(timer), c.rearm_us);
    timer.stop_ticking();
    EXPECT_EQ(timer.time_to_next_tick(), 0u);
    timer.stop_async();
    dispatcher_.sync();
    EXPECT_EQ(ticks.count(), 1);
  }
}

TEST_F(periodic_timer_clock, stop_ticking_prevents_the_next_tick) {
  test::counter_t ticks;
  periodic_timer_t timer(&dispatcher_, 25, ret_method_t<void>([&] { ticks.bump(); }));
  timer.start_async();
  dispatcher_.sync();
  timer.start_ticking();
  clock_.advance_us(40'000);
  timer.time_to_next_tick();
  ASSERT_TRUE(ticks.wait_for(1));
  ASSERT_EQ(rearmed(timer), 40'000u);
  timer.stop_ticking();
  clock_.advance_us(400'000);
  EXPECT_EQ(timer.time_to_next_tick(), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(ticks.count(), 1);
  // Ticking again starts a fresh period.
  timer.start_ticking();
  EXPECT_EQ(timer.time_to_next_tick(), 40'000u);
  clock_.advance_us(40'000);
  timer.time_to_next_tick();
  ASSERT_TRUE(ticks.wait_for(2));
  timer.stop_ticking();
  timer.stop_async();
  dispatcher_.sync();
}

TEST(periodic_timer, ticks_never_come_closer_than_a_period) {
  event_dispatcher_t dispatcher(2);
  dispatcher.start();
  std::mutex lock;
  std::vector<std::int64_t> starts;
  test::counter_t ticks;
  periodic_timer_t timer(&dispatcher, 100, ret_method_t<void>([&] {
    {
      std::lock_guard<std::mutex> guard(lock);
      starts.push_back(stopwatch_t::now());
    }
    ticks.bump();
  }));
  timer.start_async();
  dispatcher.sync();
  timer.start_ticking();
  ASSERT_TRUE(ticks.wait_for(5));
  timer.stop_ticking();
  timer.stop_async();
  dispatcher.sync();
  dispatcher.stop();
  std::lock_guard<std::mutex> guard(lock);
  for (std::size_t i = 1; i < starts.size(); ++i) {
    EXPECT_GE(starts[i] - starts[i - 1], 10'000) << i;
  }
}

}  // namespace
}  // namespace base
