#include "base/sync/spinlock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(spinlock, excludes_other_threads) {
  base::spinlock_t lock;
  EXPECT_FALSE(lock.is_locked());
  // A plain counter: the sanitizers and the total show any overlap.
  long counter = 0;
  constexpr int threads = 8, rounds = 20000;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (int i = 0; i < rounds; ++i) {
        base::auto_lock_t guard(lock);
        ++counter;
      }
    });
  }
  for (std::thread& t : pool) t.join();
  EXPECT_EQ(counter, long{threads} * rounds);
  EXPECT_FALSE(lock.is_locked());
}

TEST(spinlock, try_lock_fails_while_held) {
  base::spinlock_t lock;
  ASSERT_TRUE(lock.try_lock());
  bool other = true;
  std::thread([&] { other = lock.try_lock(); }).join();
  EXPECT_FALSE(other);
  EXPECT_FALSE(lock.try_lock());  // not recursive
  lock.unlock();
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
}

TEST(auto_lock, unlocks_at_scope_end_only_while_it_holds) {
  base::spinlock_t lock;
  {
    base::auto_lock_t guard(lock);
    EXPECT_TRUE(lock.is_locked());
    EXPECT_TRUE(guard.is_locked());
  }
  EXPECT_FALSE(lock.is_locked());

  {
    base::auto_lock_t guard(lock);
    guard.unlock();
    EXPECT_FALSE(lock.is_locked());
    // Someone else takes the lock; the guard must not free it on the way out.
    ASSERT_TRUE(lock.try_lock());
  }
  EXPECT_TRUE(lock.is_locked());
  lock.unlock();

  {
    base::auto_lock_t guard(lock);
    guard.dismiss();  // the flag is cleared, the lock stays held
  }
  EXPECT_TRUE(lock.is_locked());
  lock.unlock();
}

}  // namespace
