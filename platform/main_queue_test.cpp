#include "platform/main_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/clock_source.h"

namespace {

using platform::main_queue_t;

TEST(main_queue, posts_from_other_threads_run_in_order_on_the_queue_thread) {
  main_queue_t queue;
  std::vector<int> order;
  std::atomic<int> off_thread{0};
  std::thread poster([&] {
    for (int i = 0; i < 50; ++i) {
      queue.post([&, i] {
        if (!queue.is_queue_thread()) ++off_thread;
        order.push_back(i);
      });
    }
    queue.post([&] { queue.quit(); });
  });
  queue.run();
  poster.join();
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(off_thread.load(), 0);
}

TEST(main_queue, post_and_wait_returns_after_the_work_ran) {
  main_queue_t queue;
  std::atomic<bool> ran{false};
  std::atomic<bool> returned{false};
  bool ran_when_returned = false;
  std::thread poster([&] {
    queue.post_and_wait([&] { ran = true; });
    ran_when_returned = ran.load();
    returned = true;
    queue.quit();
  });
  queue.run();
  poster.join();
  EXPECT_TRUE(returned.load());
  EXPECT_TRUE(ran_when_returned);

  // On the queue's own thread it runs at once instead of waiting for itself.
  bool inline_ran = false;
  queue.post_and_wait([&] { inline_ran = true; });
  EXPECT_TRUE(inline_ran);
  EXPECT_EQ(queue.posted_count(), 0u);
}

TEST(main_queue, only_its_own_thread_runs_it) {
  main_queue_t queue;
  queue.post([] {});
  std::size_t ran_elsewhere = 99;
  bool elsewhere_is_queue_thread = true;
  std::thread other([&] {
    ran_elsewhere = queue.run_pending();
    elsewhere_is_queue_thread = queue.is_queue_thread();
    queue.run();  // returns at once
  });
  other.join();
  EXPECT_EQ(ran_elsewhere, 0u);
  EXPECT_FALSE(elsewhere_is_queue_thread);
  EXPECT_TRUE(queue.is_queue_thread());
  EXPECT_EQ(queue.run_pending(), 1u);
}

TEST(main_queue, quit_before_run_makes_run_return_once) {
  main_queue_t queue;
  queue.quit();
  queue.run();  // returns at once
  int ran = 0;
  queue.post([&] { ++ran; });
  queue.post([&] { queue.quit(); });
  queue.run();
  EXPECT_EQ(ran, 1);
}

TEST(main_queue, run_pending_leaves_work_posted_meanwhile_for_the_next_call) {
  main_queue_t queue;
  int ran = 0;
  std::function<void()> again = [&] {
    ++ran;
    queue.post(again);
  };
  queue.post(again);
  EXPECT_EQ(queue.run_pending(), 1u);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(queue.posted_count(), 1u);
  EXPECT_EQ(queue.run_pending(), 1u);
  EXPECT_EQ(ran, 2);
}

TEST(main_queue, the_process_queue_belongs_to_the_first_thread) {
  // Test bodies run on the process's first thread.
  EXPECT_TRUE(platform::main_queue().is_queue_thread());
  bool elsewhere = true;
  std::thread([&] { elsewhere = platform::main_queue().is_queue_thread(); }).join();
  EXPECT_FALSE(elsewhere);
  EXPECT_EQ(&platform::main_queue(), &platform::main_queue());
}

class main_queue_timer : public ::testing::Test {
 protected:
  platform::manual_clock_source_t clock_{1'000'000};
  platform::scoped_clock_source_t seam_{clock_};
  main_queue_t queue_;
};

TEST_F(main_queue_timer, fires_on_its_beat_and_skips_missed_beats) {
  int fired = 0;
  std::uint64_t id = queue_.add_timer(1000, [&] { ++fired; });
  EXPECT_NE(id, 0u);
  struct step_t {
    std::uint64_t advance_us;
    int fired_after;
  };
  const step_t steps[] = {
      {999, 0},   // not yet due
      {1, 1},     // one interval after adding
      {500, 1},   // half-way to the next beat
      {3000, 2},  // three beats missed: one fire only
      {499, 2},   // the beat stays at start + 5000, not moved by the late fire
      {1, 3},
  };
  for (const step_t& step : steps) {
    clock_.advance_us(step.advance_us);
    queue_.run_pending();
    EXPECT_EQ(fired, step.fired_after) << "after advancing " << step.advance_us;
  }
  queue_.cancel_timer(id);
  clock_.advance_us(10'000);
  queue_.run_pending();
  EXPECT_EQ(fired, 3);
  EXPECT_EQ(queue_.timer_count(), 0u);
}

TEST_F(main_queue_timer, zero_interval_is_raised_to_the_minimum) {
  int fired = 0;
  queue_.add_timer(0, [&] { ++fired; });
  clock_.advance_us(99);
  queue_.run_pending();
  EXPECT_EQ(fired, 0);
  clock_.advance_us(1);
  queue_.run_pending();
  EXPECT_EQ(fired, 1);
}

TEST_F(main_queue_timer, a_fire_may_cancel_its_own_timer) {
  int fired = 0;
  std::uint64_t id = 0;
  id = queue_.add_timer(1000, [&] {
    ++fired;
    queue_.cancel_timer(id);
  });
  clock_.advance_us(5000);
  queue_.run_pending();
  clock_.advance_us(5000);
  queue_.run_pending();
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(queue_.timer_count(), 0u);
}

TEST_F(main_queue_timer, cancel_from_another_thread_waits_for_a_running_fire) {
  std::atomic<bool> in_fire{false};
  std::atomic<bool> cancel_returned{false};
  bool returned_during_fire = false;
  std::uint64_t id = queue_.add_timer(1000, [&] {
    in_fire = true;
    // Give the other thread time to reach cancel_timer.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    returned_during_fire = cancel_returned.load();
  });
  std::thread canceller([&] {
    for (int i = 0; i < 5000 && !in_fire.load(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    queue_.cancel_timer(id);
    cancel_returned = true;
  });
  clock_.advance_us(1000);
  EXPECT_EQ(queue_.run_pending(), 1u);
  canceller.join();
  EXPECT_TRUE(in_fire.load());
  EXPECT_TRUE(cancel_returned.load());
  EXPECT_FALSE(returned_during_fire);
}

TEST(main_queue_run, wakes_for_a_timer_on_the_real_clock) {
  main_queue_t queue;
  int fired = 0;
  queue.add_timer(2000, [&] {
    if (++fired == 3) queue.quit();
  });
  const std::uint64_t start = platform::monotonic_us();
  queue.run();
  EXPECT_EQ(fired, 3);
  EXPECT_GE(platform::monotonic_us() - start, 6000u);
}

TEST(main_queue_run, run_for_returns_when_work_arrives) {
  main_queue_t queue;
  int ran = 0;
  std::thread poster([&] { queue.post([&] { ++ran; }); });
  std::size_t total = 0;
  for (int i = 0; i < 100 && total == 0; ++i) total += queue.run_for(50'000);
  poster.join();
  EXPECT_EQ(total, 1u);
  EXPECT_EQ(ran, 1);
}

}  // namespace

namespace {

TEST(main_queue_wake_hook, posts_and_timers_from_any_thread_wake_and_a_cleared_hook_is_silent) {
  main_queue_t queue;
  std::atomic<int> wakes{0};
  queue.set_wake_hook([&] { ++wakes; });
  std::thread poster([&] { queue.post([] {}); });
  poster.join();
  EXPECT_EQ(wakes.load(), 1);
  const std::uint64_t id = queue.add_timer(1'000'000, [] {});
  EXPECT_EQ(wakes.load(), 2);
  std::uint64_t due_in = 0;
  ASSERT_TRUE(queue.next_timer_due_in(due_in));
  EXPECT_GT(due_in, 0u);
  EXPECT_LE(due_in, 1'000'000u);
  queue.cancel_timer(id);
  EXPECT_FALSE(queue.next_timer_due_in(due_in));

  queue.set_wake_hook({});
  queue.post([] {});
  EXPECT_EQ(wakes.load(), 2);
  EXPECT_EQ(queue.run_pending(), 2u);
}

}  // namespace
