/*
 * Checks the pool's slot addresses, its reuse after reset, the sizes it refuses and the end of the
 * process on exhaustion. Slots are expected in address order, one element size apart.
 */
#include "base/memory/object_pool.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/error/exception.h"

namespace {

// Four slots give three usable elements, so the test takes no more than that between resets.
TEST(object_pool, hands_out_consecutive_slots_and_reuses_them_after_reset) {
  base::object_pool_t pool(4, 24);
  auto* first = static_cast<uint8_t*>(pool.take());
  auto* second = static_cast<uint8_t*>(pool.take());
  auto* third = static_cast<uint8_t*>(pool.take());
  EXPECT_EQ(second, first + 24);
  EXPECT_EQ(third, first + 48);
  EXPECT_EQ(pool.taken(), 3u);
  // Every element is usable over its whole size (ASan checks the bounds).
  std::memset(first, 1, 24);
  std::memset(third, 3, 24);

  pool.reset();
  EXPECT_EQ(pool.taken(), 0u);
  EXPECT_EQ(pool.take(), first);
  EXPECT_EQ(pool.take(), second);
}

TEST(object_pool, many_cycles_stay_within_the_storage) {
  base::object_pool_t pool(101, 8);
  // Taken only to learn the address of slot 0; the reset in the first cycle frees it again.
  const uint8_t* base_address = static_cast<uint8_t*>(pool.take());
  for (int cycle = 0; cycle < 5; ++cycle) {
    pool.reset();
    // 100 is the most that a pool of 101 can hand out.
    for (uint32_t i = 0; i < 100; ++i) {
      auto* element = static_cast<uint8_t*>(pool.take());
      ASSERT_EQ(element, base_address + i * 8);
      std::memset(element, static_cast<int>(i), 8);
    }
  }
}

TEST(object_pool, bad_sizes_are_refused) {
  EXPECT_THROW(base::object_pool_t(0, 16), base::invalid_argument_exception_t);
  // A count above INT32_MAX is refused before any array is allocated.
  EXPECT_THROW(base::object_pool_t(0xFFFFFFFFu, 1), base::invalid_argument_exception_t);
}

TEST(object_pool_death_test, taking_the_last_slot_ends_the_process) {
  base::object_pool_t pool(4, 16);
  pool.take();
  pool.take();
  pool.take();
  // The death check runs take in a child process, so the test itself carries on. With a single
  // slot even the first take fails.
  EXPECT_DEATH(pool.take(), "Object pool of 4 elements exhausted");
  base::object_pool_t single(1, 16);
  EXPECT_DEATH(single.take(), "Object pool of 1 elements exhausted");
}

}  // namespace
