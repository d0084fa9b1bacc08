#include "base/time/simple_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/clock_source.h"
#include "platform/main_queue.h"

namespace base {
namespace {

class main_thread_timer : public ::testing::Test {
 protected:
  platform::manual_clock_source_t clock_{5'000'000};
  platform::scoped_clock_source_t seam_{clock_};
  platform::main_queue_t queue_;  // run by the test's thread
};

TEST_F(main_thread_timer, set_from_another_thread_fires_on_the_queue_thread_until_cancelled) {
  int fired = 0;
  int off_thread = 0;
  simple_timer_t timer(ret_method_t<void>([&] {
                         ++fired;
                         if (!queue_.is_queue_thread()) ++off_thread;
                       }),
                       queue_);
  std::thread([&] { timer.set(2'000'000); }).join();
  EXPECT_TRUE(timer.is_armed());
  clock_.advance_us(1'999'999);
  queue_.run_pending();
  EXPECT_EQ(fired, 0);
  for (int i = 1; i <= 3; ++i) {
    clock_.advance_us(i == 1 ? 1 : 2'000'000);
    queue_.run_pending();
    EXPECT_EQ(fired, i);
  }
  std::thread([&] { timer.cancel(); }).join();
  EXPECT_FALSE(timer.is_armed());
  clock_.advance_us(10'000'000);
  queue_.run_pending();
  EXPECT_EQ(fired, 3);
  EXPECT_EQ(off_thread, 0);
}

TEST_F(main_thread_timer, set_replaces_the_earlier_interval) {
  int fired = 0;
  simple_timer_t timer(ret_method_t<void>([&] { ++fired; }), queue_);
  timer.set(1000);
  timer.set(5000);
  EXPECT_EQ(queue_.timer_count(), 1u);
  clock_.advance_us(1000);
  queue_.run_pending();
  EXPECT_EQ(fired, 0);
  clock_.advance_us(4000);
  queue_.run_pending();
  EXPECT_EQ(fired, 1);
}

TEST_F(main_thread_timer, the_callback_may_cancel_its_timer_and_destruction_cancels) {
  int fired = 0;
  {
    simple_timer_t* self = nullptr;
    simple_timer_t timer(ret_method_t<void>([&] {
                           ++fired;
                           self->cancel();
                         }),
                         queue_);
    self = &timer;
    timer.set(1000);
    clock_.advance_us(3000);
    queue_.run_pending();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(queue_.timer_count(), 0u);
    timer.set(1000);
  }
  EXPECT_EQ(queue_.timer_count(), 0u);
  clock_.advance_us(3000);
  queue_.run_pending();
  EXPECT_EQ(fired, 1);
}

TEST_F(main_thread_timer, by_default_it_runs_on_the_process_main_queue) {
  int fired = 0;
  simple_timer_t timer(ret_method_t<void>([&] { ++fired; }));
  timer.set(1000);
  clock_.advance_us(1000);
  // Test bodies run on the process's first thread.
  platform::main_queue().run_pending();
  timer.cancel();
  EXPECT_EQ(fired, 1);
}

}  // namespace
}  // namespace base
