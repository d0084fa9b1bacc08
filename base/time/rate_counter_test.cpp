#include "base/time/rate_counter.h"

#include <gtest/gtest.h>

#include "base/time/time_values.h"
#include "platform/clock_source.h"

namespace {

TEST(rate_counter, reports_the_last_completed_second) {
  platform::manual_clock_source_t time;
  platform::scoped_clock_source_t installed(time);
  base::rate_counter_t counter;
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(counter.tick(), 0u);
    time.advance_ms(10);
  }
  time.advance_ms(800);  // 1.1 s since the start
  EXPECT_EQ(counter.tick(), 30u);
  // The closing tick opened the new second: five more make six.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(counter.tick(), 30u);
  time.advance_ms(1000);
  EXPECT_EQ(counter.tick(), 6u);
  time.advance_ms(2500);  // an idle gap: the second before it held one event
  EXPECT_EQ(counter.tick(), 1u);
}

TEST(time_values, conversions) {
  struct {
    base::timespec_us_t value;
    std::uint64_t us;
  } const cases[] = {{{0, 0}, 0},
                     {{1, 999}, 1000000},
                     {{2, 1500}, 2000001},
                     {{1700000000, 999999999}, 1700000000999999ull}};
  for (const auto& c : cases) EXPECT_EQ(base::timespec_to_us(c.value), c.us);
  EXPECT_EQ(base::us_to_seconds(1999999), 1u);
  EXPECT_EQ(base::us_to_seconds(999999), 0u);
}

TEST(time_values, clocks_follow_their_sources) {
  std::uint64_t wall = base::wall_clock_us();
  EXPECT_GT(wall, 1600000000ull * 1000000u);  // after 2020
  platform::manual_clock_source_t time(5'000'000);
  platform::scoped_clock_source_t installed(time);
  EXPECT_EQ(base::uptime_ms(), 5000u);
  time.advance_us(2'999);
  EXPECT_EQ(base::uptime_ms(), 5002u);
}

}  // namespace
