#include "base/time/backoff.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// A seeded source that also records the limits it was asked for.
struct recording_source_t {
  std::mt19937 engine{12345};
  std::vector<uint32_t> limits;

  base::backoff_t::random_below_fn_t fn() {
    return [this](uint32_t limit) -> uint32_t {
      limits.push_back(limit);
      if (limit == 0) return 0;
      return std::uniform_int_distribution<uint32_t>(0, limit - 1)(engine);
    };
  }
};

std::vector<uint32_t> take(base::backoff_t& backoff, int count) {
  std::vector<uint32_t> out;
  for (int i = 0; i < count; ++i) out.push_back(backoff.next());
  return out;
}

TEST(backoff, defaults_without_jitter_grow_by_three_up_to_the_cap) {
  base::backoff_t backoff;
  EXPECT_EQ(backoff.factor(), 3.0);
  EXPECT_EQ(backoff.jitter(), 0.2);
  EXPECT_EQ(backoff.initial_ms(), 5000u);
  EXPECT_EQ(backoff.max_ms(), 60000u);
  backoff.set_jitter(0);
  EXPECT_EQ(take(backoff, 6), (std::vector<uint32_t>{5000, 15000, 45000, 60000, 60000, 60000}));
  backoff.reset();
  EXPECT_EQ(backoff.next(), 5000u);
}

TEST(backoff, jitter_spreads_each_delay_by_a_fifth_around_its_centre) {
  recording_source_t source;
  base::backoff_t backoff(source.fn());
  const uint32_t centres[] = {5000, 15000, 45000, 60000, 60000};
  for (uint32_t centre : centres) {
    uint32_t d = backoff.next();
    EXPECT_GE(d, centre - centre / 5) << centre;
    EXPECT_LT(d, centre + centre / 5) << centre;
  }
  // The source is asked for [0, 2j) with j a fifth of the current delay.
  EXPECT_EQ(source.limits, (std::vector<uint32_t>{2000, 6000, 18000, 24000, 24000}));
}

TEST(backoff, same_seed_gives_the_same_sequence) {
  recording_source_t a, b;
  base::backoff_t first(a.fn()), second(b.fn());
  EXPECT_EQ(take(first, 8), take(second, 8));
}

TEST(backoff, delay_does_not_change_state) {
  base::backoff_t backoff([](uint32_t limit) { return limit / 2; });
  EXPECT_EQ(backoff.delay(), 5000u);
  EXPECT_EQ(backoff.delay(), 5000u);
  EXPECT_EQ(backoff.current_ms(), 5000u);
}

TEST(backoff, lowering_the_max_pulls_initial_down_but_keeps_current) {
  base::backoff_t backoff;
  backoff.set_jitter(0);
  backoff.set_max(2000);
  EXPECT_EQ(backoff.max_ms(), 2000u);
  EXPECT_EQ(backoff.initial_ms(), 2000u);
  EXPECT_EQ(backoff.current_ms(), 5000u);
  EXPECT_EQ(take(backoff, 3), (std::vector<uint32_t>{5000, 2000, 2000}));
  backoff.reset();
  EXPECT_EQ(backoff.current_ms(), 2000u);
}

TEST(backoff, raising_the_initial_raises_the_max) {
  base::backoff_t backoff;
  backoff.set_initial(90000);
  EXPECT_EQ(backoff.initial_ms(), 90000u);
  EXPECT_EQ(backoff.max_ms(), 90000u);
  backoff.set_initial(1000);
  EXPECT_EQ(backoff.max_ms(), 90000u);
  EXPECT_EQ(backoff.current_ms(), 5000u);
}

TEST(backoff, factor_below_one_shrinks_towards_zero) {
  base::backoff_t backoff;
  backoff.set_jitter(0);
  backoff.set_factor(0.5);
  EXPECT_EQ(take(backoff, 4), (std::vector<uint32_t>{5000, 2500, 1250, 625}));
  backoff.set_factor(-2.0);
  backoff.grow();
  EXPECT_EQ(backoff.current_ms(), 0u);
  EXPECT_EQ(backoff.next(), 0u);
}

TEST(backoff, extreme_settings_stay_in_range) {
  base::backoff_t backoff([](uint32_t limit) { return limit == 0 ? 0 : limit - 1; });
  backoff.set_max(UINT32_MAX);
  backoff.set_factor(1e12);
  backoff.grow();
  EXPECT_EQ(backoff.current_ms(), UINT32_MAX);
  backoff.set_jitter(-1.0);  // treated as no jitter
  EXPECT_EQ(backoff.delay(), UINT32_MAX);
  backoff.set_jitter(5.0);  // the spread may exceed the delay; the result never wraps
  EXPECT_GT(backoff.delay(), 0u);
}

TEST(backoff, default_source_stays_in_range) {
  base::backoff_t plain;
  // An empty source stands for the default one.
  base::backoff_t given_empty{base::backoff_t::random_below_fn_t()};
  for (base::backoff_t* backoff : {&plain, &given_empty}) {
    for (int i = 0; i < 200; ++i) {
      uint32_t d = backoff->delay();
      ASSERT_GE(d, 4000u);
      ASSERT_LT(d, 6000u);
    }
  }
}

}  // namespace
