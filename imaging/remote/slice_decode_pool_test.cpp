#include "imaging/remote/slice_decode_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace imaging {
namespace {

// Each job waits for all the others to begin: they end only when run at once.
TEST(slice_decode_pool_test, jobs_run_at_once_and_wait_idle_waits_for_all_of_them) {
  constexpr int jobs = 4;
  slice_decode_pool_t pool(jobs);
  EXPECT_EQ(pool.threads(), 4u);
  std::mutex lock;
  std::condition_variable changed;
  int begun = 0;
  std::atomic<int> met{0};
  std::atomic<int> ended{0};
  for (int i = 0; i < jobs; ++i) {
    pool.run([&] {
      std::unique_lock<std::mutex> held(lock);
      ++begun;
      changed.notify_all();
      if (changed.wait_for(held, std::chrono::seconds(5), [&] { return begun == jobs; })) ++met;
      held.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ++ended;
    });
  }
  pool.wait_idle();
  EXPECT_EQ(ended.load(), jobs);
  EXPECT_EQ(met.load(), jobs);
  // Idle already: no wait.
  pool.wait_idle();
}

TEST(slice_decode_pool_test, without_threads_a_job_runs_in_the_caller) {
  slice_decode_pool_t pool(0);
  EXPECT_EQ(pool.threads(), 0u);
  std::thread::id ran_on;
  pool.run([&] { ran_on = std::this_thread::get_id(); });
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  pool.wait_idle();
}

TEST(slice_decode_pool_test, jobs_left_at_the_end_still_run) {
  std::atomic<int> ran{0};
  {
    slice_decode_pool_t pool(1);
    for (int i = 0; i < 20; ++i) pool.run([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 20);
}

TEST(slice_decode_pool_test, threads_follow_the_processors_up_to_the_slices_coded_at_once) {
  struct case_t {
    std::uint32_t processors;
    std::uint32_t threads;
  };
  for (const case_t& c : {case_t{0, 0}, case_t{1, 0}, case_t{2, 2}, case_t{7, 7}, case_t{8, 8},
                          case_t{15, 8}, case_t{64, 8}}) {
    EXPECT_EQ(slice_decode_threads(c.processors), c.threads) << c.processors;
  }
}

}  // namespace
}  // namespace imaging
