#include "base/time/clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/clock_source.h"

namespace {

class clock_test : public ::testing::Test {
 protected:
  platform::manual_clock_source_t time_;
  platform::scoped_clock_source_t seam_{time_};
};

TEST_F(clock_test, stopwatch_counts_from_construction_and_restart) {
  base::stopwatch_t watch;
  EXPECT_EQ(watch.elapsed(), 0);
  time_.advance_us(1500);
  EXPECT_EQ(watch.elapsed(), 1500);
  const std::int64_t restarted = watch.restart();
  EXPECT_EQ(restarted, static_cast<std::int64_t>(time_.now_us()));
  EXPECT_EQ(watch.elapsed(), 0);
  time_.advance_us(250);
  std::int64_t out = -1;
  EXPECT_EQ(watch.elapsed_into(out), 250);
  EXPECT_EQ(out, 250);
}

TEST_F(clock_test, rate_changes_count_time_at_the_rate_then_in_force) {
  base::scaled_clock_t clock;
  EXPECT_EQ(clock.rate(), 1.0);
  clock.set_rate(2.0);
  time_.advance_ms(1000);
  EXPECT_EQ(clock.position(), 2000);
  clock.set_rate(0.5);
  time_.advance_ms(2000);
  EXPECT_EQ(clock.position(), 3000);
  EXPECT_EQ(clock.rate(), 0.5);
}

TEST_F(clock_test, pause_holds_the_position_and_resume_continues) {
  base::scaled_clock_t clock;
  time_.advance_ms(1500);
  clock.pause();
  EXPECT_TRUE(clock.is_paused());
  time_.advance_ms(60'000);
  EXPECT_EQ(clock.position(), 1500);
  clock.resume();
  time_.advance_ms(500);
  EXPECT_EQ(clock.position(), 2000);
  clock.set_paused(true);
  time_.advance_ms(500);
  EXPECT_EQ(clock.position(), 2000);
}

TEST_F(clock_test, constructed_paused_stays_at_zero_until_resumed) {
  base::scaled_clock_t clock(true);
  time_.advance_ms(5000);
  EXPECT_EQ(clock.position(), 0);
  clock.resume();
  time_.advance_ms(7);
  EXPECT_EQ(clock.position(), 7);
}

TEST_F(clock_test, seek_and_reset) {
  base::scaled_clock_t clock(true);
  clock.set_rate(4.0);
  clock.seek(60'000);
  time_.advance_ms(1000);
  EXPECT_EQ(clock.position(), 60'000);
  EXPECT_TRUE(clock.is_paused());
  EXPECT_EQ(clock.rate(), 4.0);
  clock.resume();
  time_.advance_ms(10);
  EXPECT_EQ(clock.position(), 60'040);

  clock.pause();
  clock.reset();
  EXPECT_EQ(clock.position(), 0);
  EXPECT_FALSE(clock.is_paused());
  time_.advance_ms(3);
  EXPECT_EQ(clock.position(), 12);  // reset keeps the rate
}

TEST_F(clock_test, partial_milliseconds_truncate) {
  base::scaled_clock_t clock;
  time_.advance_us(999);
  EXPECT_EQ(clock.position(), 0);
  clock.set_rate(1.0);  // folds 0.999 ms away, as the clock always has
  time_.advance_us(1999);
  EXPECT_EQ(clock.position(), 1);
}

TEST_F(clock_test, unusual_rates_stay_defined) {
  struct case_t {
    double rate;
    std::int64_t after_one_second;
  };
  const case_t cases[] = {
      {-1.0, 9000},  // runs backwards from 10 s
      {0.0, 10'000},
      {std::numeric_limits<double>::quiet_NaN(), 10'000},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<std::int64_t>::max()},
      {-std::numeric_limits<double>::infinity(), std::numeric_limits<std::int64_t>::min() + 10'000},
  };
  for (const case_t& c : cases) {
    base::scaled_clock_t clock;
    clock.seek(10'000);
    clock.set_rate(c.rate);
    time_.advance_ms(1000);
    EXPECT_EQ(clock.position(), c.after_one_second) << c.rate;
  }
}

TEST(stopwatch, real_clock_moves_forward) {
  base::stopwatch_t watch;
  const std::int64_t first = watch.elapsed();
  EXPECT_GE(first, 0);
  EXPECT_LT(first, 1'000'000);
  // Bounded busy wait until the system clock visibly moves.
  std::int64_t later = first;
  for (int i = 0; i < 10'000'000 && later == first; ++i) later = watch.elapsed();
  EXPECT_GT(later, first);
}

}  // namespace
