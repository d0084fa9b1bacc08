/*
 * Pins what each atomic operation returns, since some give the new value and others the previous
 * one, then checks under real threads that no update is lost.
 */
#include "base/sync/atomic.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(atomic, integer_operations_return_new_or_previous_value) {
  // An int can only start at zero, as the constructor taking a value is not offered for it.
  base::atomic_t<int> count;
  EXPECT_EQ(count.load(), 0);
  EXPECT_EQ(count.increment(), 1);
  EXPECT_EQ(count.decrement(), 0);
  EXPECT_EQ(count.decrement(), -1);
  EXPECT_EQ(count.exchange(7), -1);
  EXPECT_EQ(count.load(), 7);

  base::atomic_t<unsigned int> word(5u);
  EXPECT_EQ(word.load(), 5u);
  EXPECT_EQ(word.increment(), 6u);
  EXPECT_EQ(word.exchange(0u), 6u);
  EXPECT_EQ(word.decrement(), 0xFFFFFFFFu);  // wraps like any unsigned
}

TEST(atomic, compare_exchange_returns_previous_value_either_way) {
  struct case_t {
    unsigned start, expected, desired, returned, after;
  };
  // The caller recognises success by `returned` being equal to `expected`; in the second row 3
  // differs from 4, so nothing was stored.
  const case_t cases[] = {
      {3, 3, 9, 3, 9},  // match: swapped
      {3, 4, 9, 3, 3},  // mismatch: unchanged, the current value comes back
      {0, 0, 0, 0, 0},
  };
  for (const case_t& c : cases) {
    base::atomic_t<unsigned int> word(c.start);
    EXPECT_EQ(word.compare_exchange(c.expected, c.desired), c.returned)
        << c.start << " " << c.expected;
    EXPECT_EQ(word.load(), c.after);
  }
}

TEST(atomic, bool_store_returns_the_new_value) {
  base::atomic_t<bool> flag;
  EXPECT_FALSE(flag.load());
  EXPECT_TRUE(flag.store(true));
  // Storing true again still gives true: the result says nothing about the previous value.
  EXPECT_TRUE(flag.store(true));
  EXPECT_FALSE(flag.store(false));
  EXPECT_FALSE(flag.load());
  base::atomic_t<bool> set(true);
  EXPECT_TRUE(set.load());
}

TEST(atomic, concurrent_increments_and_decrements_balance) {
  base::atomic_t<int> count;
  base::atomic_t<unsigned int> zero_seen;
  constexpr int threads = 8, rounds = 20000;
  // Joins its threads before returning, so decrements start from the full 160000 and cannot touch
  // 0 early.
  auto run = [&](auto step) {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&] {
        for (int i = 0; i < rounds; ++i) step();
      });
    }
    for (std::thread& t : pool) t.join();
  };
  run([&] { count.increment(); });
  EXPECT_EQ(count.load(), threads * rounds);
  run([&] {
    // Tests the returned value; with a separate load() several threads could see 0.
    if (count.decrement() == 0) zero_seen.increment();
  });
  EXPECT_EQ(count.load(), 0);
  // Exactly one decrement saw the count reach 0: the one that would delete.
  EXPECT_EQ(zero_seen.load(), 1u);
}

}  // namespace
