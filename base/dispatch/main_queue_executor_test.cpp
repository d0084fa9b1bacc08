/*
 * Tests the executor on a local queue that the test's own thread runs, so nothing posted executes
 * until a test runs the queue. Other threads act as posters and senders, and a journal records
 * which calls ran and in what order.
 */
#include "base/dispatch/main_queue_executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/threading/msg_loop_handle.h"
#include "platform/main_queue.h"

namespace app {
namespace {

using base::ret_method_t;

struct component_t {
  std::vector<std::string>* journal;
  void run() { journal->push_back("bound"); }
};

class executor_fixture : public ::testing::Test {
 protected:
  // Runs the queue on the test's thread until `done` or a time limit.
  void run_until(const std::function<bool()>& done) {
    // Stops after 2000 rounds even if `done` stays false, so a lost wakeup fails the test instead
    // of hanging it here.
    for (int i = 0; i < 2000 && !done(); ++i) queue_.run_for(5000);
  }

  platform::main_queue_t queue_;  // run by the test's thread
  // Declared after queue_, which it refers to, and therefore destroyed before it.
  main_queue_loop_t executor_{queue_};
  std::vector<std::string> journal_;
};

TEST_F(executor_fixture, posts_from_any_thread_run_in_order_on_the_queue_thread) {
  std::atomic<int> off_thread{0};
  std::thread poster([&] {
    for (const char* name : {"a", "b", "c"}) {
      executor_.post(ret_method_t<void>([this, name, &off_thread] {
                       if (!queue_.is_queue_thread()) ++off_thread;
                       journal_.push_back(name);
                     }),
                     nullptr);
    }
  });
  // Joining first puts all three calls in the list before anything runs; the first drain then
  // takes a, b and c.
  poster.join();
  queue_.run_pending();
  EXPECT_EQ(journal_, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(off_thread.load(), 0);
}

TEST_F(executor_fixture, send_runs_at_once_on_the_queue_thread_and_waits_elsewhere) {
  executor_.post(ret_method_t<void>([this] { journal_.push_back("posted"); }), nullptr);
  // On the queue's thread send does not drain, so this call overtakes the one already posted.
  executor_.send(ret_method_t<void>([this] { journal_.push_back("inline"); }));
  EXPECT_EQ(journal_, (std::vector<std::string>{"inline"}));

  std::atomic<bool> returned{false};
  std::thread sender([&] {
    executor_.send(ret_method_t<void>([this] { journal_.push_back("sent"); }));
    returned = true;
  });
  // The sender blocks until the queue has run its call, so the queue must be run here before the
  // join; joining first would deadlock.
  run_until([&] { return returned.load(); });
  sender.join();
  // After the call posted before it.
  EXPECT_EQ(journal_, (std::vector<std::string>{"inline", "posted", "sent"}));
}

TEST_F(executor_fixture, cancel_drops_tagged_and_bound_calls) {
  component_t x{&journal_};
  int y = 0;
  struct case_t {
    const void* cancel_tag;
    std::vector<std::string> survivors;
  };
  // Cancelling &x removes "tag_x" by its tag and "bound" by its object. Cancelling null removes
  // the two calls posted with a null tag, "bound" and "plain". Cancelling &y removes just "tag_y".
  const case_t cases[] = {
      {&x, {"tag_y", "plain"}},
      {nullptr, {"tag_x", "tag_y"}},
      {&y, {"tag_x", "bound", "plain"}},
  };
  for (const case_t& c : cases) {
    journal_.clear();
    executor_.post(ret_method_t<void>([this] { journal_.push_back("tag_x"); }), &x);
    executor_.post(ret_method_t<void>(&x, &component_t::run), nullptr);
    executor_.post(ret_method_t<void>([this] { journal_.push_back("tag_y"); }), &y);
    executor_.post(ret_method_t<void>([this] { journal_.push_back("plain"); }), nullptr);
    executor_.cancel(c.cancel_tag);
    queue_.run_pending();
    EXPECT_EQ(journal_, c.survivors);
  }
}

TEST_F(executor_fixture, cancel_empties_a_pending_synchronous_call_of_its_owner) {
  component_t x{&journal_};
  std::atomic<bool> returned{false};
  std::thread sender([&] {
    executor_.send(ret_method_t<void>(&x, &component_t::run));
    returned = true;
  });
  // send stores its call before posting to the queue, so a posted count of 1 means the call is in
  // place for cancel to find.
  for (int i = 0; i < 5000 && queue_.posted_count() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(queue_.posted_count(), 1u);
  executor_.cancel(&x);
  run_until([&] { return returned.load(); });
  sender.join();
  EXPECT_TRUE(returned.load());
  EXPECT_TRUE(journal_.empty());
}

TEST(main_queue_executor, drains_left_on_the_queue_outlive_the_executor) {
  platform::main_queue_t queue;
  bool ran = false;
  auto executor = std::make_unique<main_queue_loop_t>(queue);
  executor->post(ret_method_t<void>([&] { ran = true; }), nullptr);
  EXPECT_EQ(executor->queued_count(), 1u);
  executor.reset();
  // The one drain still runs, on the core it keeps alive, and finds the list empty.
  EXPECT_EQ(queue.run_pending(), 1u);
  EXPECT_FALSE(ran);
}

TEST_F(executor_fixture, a_handle_over_the_executor_stops_its_owners_calls) {
  component_t owner{&journal_};
  base::msg_loop_handle_t handle(&executor_, &owner);
  handle.start();
  handle.post(ret_method_t<void>(&owner, &component_t::run), nullptr);
  // Posted past the handle and without the owner's tag, so stopping the handle leaves it queued.
  executor_.post(ret_method_t<void>([this] { journal_.push_back("other"); }), nullptr);
  handle.stop();  // on the queue's thread: the synchronous part runs at once
  queue_.run_pending();
  EXPECT_EQ(journal_, (std::vector<std::string>{"other"}));
}

}  // namespace
}  // namespace app
