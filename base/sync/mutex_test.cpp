/*
 * Checks that the mutex, condition and semaphore keep their promises across threads, and that the
 * scope guard works over a mutex. Each test builds its own objects on the stack, so no state
 * passes between tests, and it joins its threads before reading what they wrote. Results found on
 * a second thread go into captured locals and are checked on the main thread after the join. Timed
 * waits are checked against a lower bound on the steady clock.
 */
#include "base/sync/mutex.h"
#include "base/sync/spinlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/sync/condition.h"
#include "base/sync/semaphore.h"
#include "base/threading/thread_id.h"

namespace {

TEST(mutex, recursive_lock_records_owner_until_last_unlock) {
  base::mutex_t mutex;
  EXPECT_FALSE(mutex.is_locked());
  EXPECT_EQ(mutex.owner(), 0u);
  // Three locks need three unlocks: after two of them the depth is still 1, so the owner must
  // still be recorded.
  for (int i = 0; i < 3; ++i) mutex.lock();
  EXPECT_EQ(mutex.owner(), base::current_thread_id32());
  EXPECT_TRUE(mutex.is_locked_by_caller());
  mutex.unlock();
  mutex.unlock();
  EXPECT_TRUE(mutex.is_locked());
  EXPECT_EQ(mutex.owner(), base::current_thread_id32());
  mutex.unlock();
  EXPECT_FALSE(mutex.is_locked());
  EXPECT_EQ(mutex.owner(), 0u);
}

TEST(mutex, try_lock_from_other_thread_fails_and_changes_nothing) {
  base::mutex_t mutex;
  ASSERT_TRUE(mutex.try_lock());
  ASSERT_TRUE(mutex.try_lock());  // the owner may nest
  std::uint32_t owner = mutex.owner();
  bool other_got_it = true;
  bool other_saw_locked = false;
  std::thread other([&] {
    other_got_it = mutex.try_lock();
    // This runs on the second thread, so is_locked must be true from the main thread's two holds
    // while is_locked_by_caller is false here.
    other_saw_locked = mutex.is_locked() && !mutex.is_locked_by_caller();
    // An unlock from a thread that does not hold it must not count.
    mutex.unlock();
  });
  other.join();
  EXPECT_FALSE(other_got_it);
  EXPECT_TRUE(other_saw_locked);
  EXPECT_EQ(mutex.owner(), owner);
  // Two holds were taken, so the first unlock must leave the mutex locked. Had the other thread's
  // unlock counted, it would already be free here.
  mutex.unlock();
  EXPECT_TRUE(mutex.is_locked());
  mutex.unlock();
  EXPECT_FALSE(mutex.is_locked());
}

TEST(mutex, excludes_other_threads) {
  base::mutex_t mutex;
  // A plain long, so only the mutex keeps increments from being lost: 3 threads x 20000 rounds
  // must give exactly 60000.
  long counter = 0;
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      mutex.lock();
      // The nested lock makes the inner unlock run while others contend; it must not let them in.
      mutex.lock();
      ++counter;
      mutex.unlock();
      mutex.unlock();
    }
  };
  std::thread a(work), b(work), c(work);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(counter, 60000);
  EXPECT_FALSE(mutex.is_locked());
}

TEST(condition, wait_gives_up_and_regains_a_single_hold) {
  base::mutex_t mutex;
  base::condition_t condition;
  bool ready = false;
  // Locked before the thread starts, so the other thread cannot set ready until the wait gives the
  // mutex up. The wait is therefore entered at least once.
  mutex.lock();
  std::thread other([&] {
    mutex.lock();
    ready = true;
    condition.signal();
    mutex.unlock();
  });
  while (!ready) condition.wait(mutex);
  EXPECT_TRUE(mutex.is_locked_by_caller());
  mutex.unlock();
  EXPECT_FALSE(mutex.is_locked());
  other.join();
}

TEST(condition, wait_for_times_out_holding_the_mutex) {
  base::mutex_t mutex;
  base::condition_t condition;
  mutex.lock();
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(condition.wait_for(mutex, 20));
  // One millisecond under the 20 asked for, which leaves room for rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(19));
  EXPECT_TRUE(mutex.is_locked_by_caller());
  mutex.unlock();
}

TEST(condition_death, waiting_with_a_nested_hold_is_fatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        base::mutex_t mutex;
        base::condition_t condition;
        mutex.lock();
        mutex.lock();
        condition.wait_for(mutex, 1);
      },
      "");
}

TEST(semaphore, wait_for_takes_one_post_each) {
  base::semaphore_t semaphore;
  EXPECT_FALSE(semaphore.wait_for(0));
  semaphore.post();
  EXPECT_TRUE(semaphore.wait_for(0));
  EXPECT_FALSE(semaphore.wait_for(0));
  // Posts are counted, not merged: two posts before a wait satisfy exactly two waits, and the
  // third test finds nothing.
  semaphore.post();
  semaphore.post();
  semaphore.wait();
  EXPECT_TRUE(semaphore.wait_for(10));
  EXPECT_FALSE(semaphore.wait_for(0));
}

TEST(semaphore, wait_for_times_out_then_wakes_on_a_post_from_another_thread) {
  base::semaphore_t semaphore;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(semaphore.wait_for(30));
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(29));
  EXPECT_LT(waited, std::chrono::seconds(5));

  // The post may come before or after the wait begins; a post is kept, so both orders succeed. The
  // long limit turns a lost post into a failure instead of a hang.
  std::thread poster([&] { semaphore.post(); });
  EXPECT_TRUE(semaphore.wait_for(10000));
  poster.join();
}

}  // namespace

TEST(mutex, scope_guard_holds_until_the_end_of_its_scope) {
  base::mutex_t mutex;
  {
    base::auto_lock_t guard(mutex);
    EXPECT_TRUE(mutex.is_locked());
    // After this early unlock the guard's destructor must not unlock a second time.
    guard.unlock();
    EXPECT_FALSE(mutex.is_locked());
  }
  EXPECT_FALSE(mutex.is_locked());
  {
    base::auto_lock_t guard(mutex);
    EXPECT_TRUE(mutex.is_locked());
  }
  EXPECT_FALSE(mutex.is_locked());
}
