/*
 * Checks that time read through the override follows whichever source is installed, on other
 * threads too, and that leaving a scope brings back the source before it. Manual sources make the
 * expected numbers exact, while the system clock is only compared against bounds.
 */
#include "platform/clock_source.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(clock, system_time_is_monotonic) {
  std::uint64_t previous = platform::monotonic_us();
  EXPECT_GT(previous, 0u);
  for (int i = 0; i < 100'000; ++i) {
    const std::uint64_t now = platform::monotonic_us();
    ASSERT_GE(now, previous);
    previous = now;
  }
}

TEST(clock, override_applies_to_every_thread_and_nests) {
  platform::manual_clock_source_t outer(5'000);
  {
    platform::scoped_clock_source_t seam(outer);
    EXPECT_EQ(platform::monotonic_us(), 5'000u);
    outer.advance_us(10);
    std::uint64_t seen_elsewhere = 0;
    // The thread is joined before the comparison, so the plain variable needs no lock.
    std::thread([&] { seen_elsewhere = platform::monotonic_us(); }).join();
    EXPECT_EQ(seen_elsewhere, 5'010u);
    {
      platform::manual_clock_source_t inner(77);
      platform::scoped_clock_source_t nested(inner);
      EXPECT_EQ(platform::monotonic_us(), 77u);
    }
    EXPECT_EQ(platform::monotonic_us(), 5'010u);
    // The real clock stays reachable under an override.
    EXPECT_GT(platform::system_monotonic_us(), 5'010u);
  }
  // Back on the system clock.
  const std::uint64_t real = platform::system_monotonic_us();
  // The system clock was read first, so a monotonic clock can only give the same or a later time
  // here.
  EXPECT_GE(platform::monotonic_us(), real);
}

TEST(clock, manual_source_moves_only_when_told) {
  platform::manual_clock_source_t source(1);
  EXPECT_EQ(source.now_us(), 1u);
  source.advance_ms(2);
  EXPECT_EQ(source.now_us(), 2001u);
  source.set_us(9);
  EXPECT_EQ(source.now_us(), 9u);
}

}  // namespace
