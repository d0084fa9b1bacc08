#include "rpc/thread/runtime_thread.h"

#include <gtest/gtest.h>

#include <thread>

#include "rpc/apartments/calc_test_util.h"
#include "rpc/core/except.h"
#include "rpc/core/runtime.h"

namespace quiver {
namespace {

using test::calc_ref_t;
using test::calc_t;
using test::i_calc_t;

class target_t final : public object_t<i_runtime_thread_target_t> {
 public:
  void run(const unknown_ref_t& callback) override {
    got_callback = static_cast<bool>(callback);
    if (auto calc = query<i_calc_t>(callback.get())) sum = calc->add(1, 2);
    started = true;
    get_runtime()->run();
    stopped = true;
  }
  std::atomic<bool> started{false};
  std::atomic<bool> stopped{false};
  bool got_callback = false;
  std::uint32_t sum = 0;
};

TEST(runtime_poster, tasks_run_in_order_one_per_wake_up) {
  runtime_scope_t scope;
  const runtime_poster_ref_t poster = create_runtime_poster();
  std::vector<int> ran;
  std::thread other([&] {
    poster->post([&] {
      ran.push_back(1);
      poster->post([&] { ran.push_back(3); });  // during a task: no signal until it ends
    });
    poster->post([&] { ran.push_back(2); });
  });
  other.join();
  const dispatcher_ref_t host = scope.runtime()->get_host();
  EXPECT_EQ(host->wait(1000), wait_event);
  EXPECT_EQ(ran, (std::vector<int>{1}));
  EXPECT_EQ(host->wait(1000), wait_event);
  EXPECT_EQ(host->wait(1000), wait_event);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(host->wait(5), wait_timeout);
  EXPECT_TRUE(poster->is_owner());
}

TEST(runtime_poster, needs_an_object_factory) {
  EXPECT_THROW(runtime_poster_t(nullptr, nullptr), except_t);
  EXPECT_THROW(create_runtime_poster(), except_t);  // no runtime here
}

TEST(runtime_thread, runs_its_target_and_stops_from_another_thread) {
  test::worker_t creator;
  base::auto_acquire_t<target_t> target(new target_t());
  base::auto_acquire_t<runtime_thread_t> thread;
  calc_ref_t callback;
  creator.run([&] {
    callback = calc_ref_t(new calc_t());
    thread = create_runtime_thread(target, 0, callback.get());
    EXPECT_EQ(thread->callback_ref().owner.process_id, 0u);
    EXPECT_EQ(thread->callback_ref().owner.fiber_id, 0u);
  });
  thread->start();
  for (int i = 0; i < 2000 && !target->started; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(target->started);
  EXPECT_TRUE(target->got_callback);
  EXPECT_EQ(target->sum, 3u);
  thread->stop();
  thread->join();
  EXPECT_TRUE(target->stopped);
  creator.run([&] {
    thread.reset();
    callback.reset();
  });
}

TEST(runtime_thread, a_stop_before_the_poster_is_honoured) {
  base::auto_acquire_t<target_t> target(new target_t());
  auto thread = create_runtime_thread(target, 0, nullptr);
  thread->stop();  // not started: remembered
  thread->start();
  thread->join();
  EXPECT_TRUE(target->started);
  EXPECT_TRUE(target->stopped);
  EXPECT_FALSE(target->got_callback);
}

// Runs its runtime once let go; tells when the thread has let go of it.
class held_target_t final : public object_t<i_runtime_thread_target_t> {
 public:
  explicit held_target_t(std::atomic<bool>& released) : released_(released) {}
  ~held_target_t() override { released_ = true; }
  void run(const unknown_ref_t&) override {
    started = true;
    for (int i = 0; i < 5000 && !go; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    get_runtime()->run();
  }
  std::atomic<bool> started{false};
  std::atomic<bool> go{false};

 private:
  std::atomic<bool>& released_;
};

TEST(runtime_thread, its_last_reference_going_on_the_thread_itself_lets_the_run_end) {
  std::atomic<bool> released{false};
  held_target_t* target = new held_target_t(released);
  {
    auto thread = create_runtime_thread(runtime_thread_target_ref_t(target), 0, nullptr);
    thread->start();
    for (int i = 0; i < 2000 && !target->started; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(target->started);
    // The posted stop holds the thread object; the creator lets go first
    // and never joins.
    thread->stop();
  }
  target->go = true;
  for (int i = 0; i < 5000 && !released; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(released);
}

}  // namespace
}  // namespace quiver
