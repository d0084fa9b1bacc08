#include "base/time/deadline.h"

#include <gtest/gtest.h>

namespace {

struct recording_timer_t {
  int starts = 0;
  std::uint32_t last = 0;
  void start(std::uint32_t ms) {
    ++starts;
    last = ms;
  }
};

TEST(deadline, time_left_across_a_wrapped_clock) {
  base::deadline_t d{0xFFFFFF00u, 1000};
  EXPECT_EQ(d.time_left_ms(0xFFFFFF00u), 1000u);
  EXPECT_EQ(d.time_left_ms(0xFFFFFFFFu), 745u);
  EXPECT_EQ(d.time_left_ms(0x00000010u), 1000u - 0x110u);  // after the wrap
  EXPECT_EQ(d.time_left_ms(0x000002E8u), 0u);              // exactly passed
  EXPECT_EQ(d.time_left_ms(0x00100000u), 0u);
}

TEST(deadline, timer_gets_the_time_left_and_none_without_duration) {
  recording_timer_t timer;
  base::deadline_t unlimited;
  unlimited.start_timer(timer);
  EXPECT_EQ(timer.starts, 0);
  EXPECT_FALSE(unlimited.passed());

  base::deadline_t d = base::deadline_t::starting_now(60000);
  d.start_timer(timer);
  EXPECT_EQ(timer.starts, 1);
  EXPECT_LE(timer.last, 60000u);
  EXPECT_GT(timer.last, 50000u);

  base::deadline_t gone{d.start_ms - 5000, 1000};
  gone.start_timer(timer);
  EXPECT_EQ(timer.last, 0u);  // fires at the next round
  EXPECT_TRUE(gone.passed());
}

}  // namespace
