#include "app/objects/main_queue_dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/main_queue.h"

namespace app {
namespace {

// Records the tasks that ran, in order; a task may be bound to one.
struct recorder_t {
  std::vector<std::string> ran;
  void note(const std::string& what) { ran.push_back(what); }
  void mark() { ran.push_back("bound"); }
};

main_task_t noting(recorder_t& recorder, const std::string& what) {
  return main_task_t([&recorder, what] { recorder.note(what); });
}

// Runs the queue (this thread's) until `done` holds, a bounded while.
template <class F>
bool run_until(platform::main_queue_t& queue, F done) {
  for (int round = 0; round < 500 && !done(); ++round) queue.run_for(10000);
  return done();
}

// Waits, without running the queue, until another thread posted to it.
bool wait_posted(platform::main_queue_t& queue) {
  for (int round = 0; round < 1000 && queue.posted_count() == 0; ++round)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return queue.posted_count() != 0;
}

TEST(main_queue_dispatcher_test, cancel_withdraws_by_tag_and_by_bound_target_only) {
  platform::main_queue_t queue;
  main_queue_dispatcher_t dispatcher(queue);
  recorder_t recorder;
  recorder_t other;
  int first_tag = 0;
  int second_tag = 0;
  dispatcher.executor().post(noting(recorder, "first"), &first_tag);
  dispatcher.executor().post(noting(recorder, "second"), &second_tag);
  dispatcher.executor().post(noting(recorder, "third"), nullptr);
  // Bound to `other`, posted without a tag.
  dispatcher.post(main_task_t(&other, &recorder_t::mark));
  dispatcher.post(noting(recorder, "fourth"));
  dispatcher.cancel(nullptr);
  EXPECT_EQ(dispatcher.executor().queued_count(), 5u);
  dispatcher.cancel(&second_tag);
  dispatcher.cancel(&other);
  EXPECT_EQ(dispatcher.executor().queued_count(), 3u);
  queue.run_pending();
  EXPECT_EQ(recorder.ran, (std::vector<std::string>{"first", "third", "fourth"}));
  EXPECT_TRUE(other.ran.empty());
}

TEST(main_queue_dispatcher_test, a_destroyed_dispatcher_runs_none_of_its_queued_tasks) {
  platform::main_queue_t queue;
  recorder_t recorder;
  {
    main_queue_dispatcher_t dispatcher(queue);
    dispatcher.post(noting(recorder, "a"));
    dispatcher.post(noting(recorder, "b"));
  }
  // The runners are still queued; they find their executor gone.
  EXPECT_EQ(queue.posted_count(), 2u);
  queue.run_pending();
  EXPECT_TRUE(recorder.ran.empty());
}

TEST(main_queue_dispatcher_test, a_throwing_task_is_dropped_and_the_loop_goes_on) {
  platform::main_queue_t queue;
  main_queue_dispatcher_t dispatcher(queue);
  recorder_t recorder;
  dispatcher.post(main_task_t([] { throw std::runtime_error("bad task"); }));
  dispatcher.post(main_task_t([] { throw 7; }));
  dispatcher.post(noting(recorder, "after"));
  dispatcher.post(main_task_t([&dispatcher] { dispatcher.quit(); }));
  dispatcher.run_until_quit();
  EXPECT_EQ(recorder.ran, std::vector<std::string>{"after"});
}

TEST(main_queue_dispatcher_test, post_and_wait_runs_inline_on_the_main_thread_and_waits_elsewhere) {
  platform::main_queue_t queue;
  main_queue_dispatcher_t dispatcher(queue);
  EXPECT_TRUE(dispatcher.is_main_thread());
  bool inline_ran = false;
  dispatcher.post_and_wait(main_task_t([&] { inline_ran = true; }));
  EXPECT_TRUE(inline_ran);
  EXPECT_EQ(queue.posted_count(), 0u);

  // Several threads wait at once: each gets exactly its own task run, on the
  // main thread, before its call returns.
  constexpr int waiters = 4;
  std::atomic<int> returned{0};
  std::vector<int> ran_on_main(waiters, 0);
  std::vector<int> seen_when_returned(waiters, -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < waiters; ++i) {
    threads.emplace_back([&, i] {
      EXPECT_FALSE(dispatcher.is_main_thread());
      dispatcher.post_and_wait(
          main_task_t([&, i] { ran_on_main[i] += dispatcher.is_main_thread() ? 1 : 100; }));
      seen_when_returned[i] = ran_on_main[i];
      returned.fetch_add(1);
    });
  }
  EXPECT_TRUE(run_until(queue, [&] { return returned.load() == waiters; }));
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(ran_on_main, std::vector<int>(waiters, 1));
  EXPECT_EQ(seen_when_returned, std::vector<int>(waiters, 1));
}

TEST(main_queue_dispatcher_test, a_cancelled_or_orphaned_waiting_post_returns_without_running) {
  platform::main_queue_t queue;
  auto dispatcher = std::make_unique<main_queue_dispatcher_t>(queue);
  recorder_t bound;
  std::atomic<bool> cancelled_returned{false};
  std::thread cancelled([&] {
    dispatcher->post_and_wait(main_task_t(&bound, &recorder_t::mark));
    cancelled_returned = true;
  });
  // Once the waiting runner sits in the queue, withdraw it.
  ASSERT_TRUE(wait_posted(queue));
  dispatcher->cancel(&bound);
  EXPECT_TRUE(run_until(queue, [&] { return cancelled_returned.load(); }));
  cancelled.join();
  EXPECT_TRUE(bound.ran.empty());

  recorder_t recorder;
  std::atomic<bool> orphan_returned{false};
  std::thread orphan([&] {
    dispatcher->post_and_wait(noting(recorder, "orphan"));
    orphan_returned = true;
  });
  ASSERT_TRUE(wait_posted(queue));
  dispatcher.reset();
  EXPECT_TRUE(run_until(queue, [&] { return orphan_returned.load(); }));
  orphan.join();
  EXPECT_TRUE(recorder.ran.empty());
}

TEST(main_queue_dispatcher_test, a_task_may_post_and_cancel_from_the_main_thread) {
  platform::main_queue_t queue;
  main_queue_dispatcher_t dispatcher(queue);
  recorder_t recorder;
  int tag = 0;
  dispatcher.post(main_task_t([&] {
    dispatcher.executor().post(noting(recorder, "withdrawn"), &tag);
    dispatcher.post(noting(recorder, "kept"));
    dispatcher.cancel(&tag);
  }));
  queue.run_pending();
  queue.run_pending();
  EXPECT_EQ(recorder.ran, std::vector<std::string>{"kept"});
}

}  // namespace
}  // namespace app
