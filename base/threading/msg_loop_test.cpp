#include "base/threading/msg_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/dispatch/dispatch_test_util.h"

namespace base {
namespace {

using test::journal_t;

struct target_t {
  journal_t* journal;
  void run() { journal->add("bound"); }
};

TEST(msg_loop, posts_run_in_order_on_the_loop_thread) {
  msg_loop_t loop;
  loop.start("msgloop");
  journal_t journal;
  std::atomic<int> off_thread{0};
  for (const char* name : {"a", "b", "c"}) {
    loop.post(ret_method_t<void>([&, name] {
                if (!loop.is_loop_thread()) ++off_thread;
                journal.add(name);
              }),
              nullptr);
  }
  // Visited after the post event within a pass, so it follows the posts.
  loop.send(journal.note("sent"));
  EXPECT_EQ(journal.take(), (std::vector<std::string>{"a", "b", "c", "sent"}));
  EXPECT_EQ(off_thread.load(), 0);
  loop.stop();
  EXPECT_FALSE(loop.is_running());
}

TEST(msg_loop, cancel_looks_at_tags_only) {
  int owner = 0;
  struct case_t {
    const void* cancel_tag;
    std::vector<std::string> survivors;
  };
  const case_t cases[] = {
      {&owner, {"bound", "plain"}},
      {nullptr, {"tagged"}},
  };
  for (const case_t& c : cases) {
    msg_loop_t loop;
    journal_t journal;
    target_t target{&journal};
    // Not started yet: everything stays queued.
    loop.post(journal.note("tagged"), &owner);
    loop.post(ret_method_t<void>(&target, &target_t::run), nullptr);
    loop.post(journal.note("plain"), nullptr);
    loop.cancel(c.cancel_tag);
    // Neither a call bound to the tag nor its target is looked at.
    loop.cancel(&target);
    loop.start("msgloop");
    loop.send(nullptr);
    EXPECT_EQ(journal.take(), c.survivors);
  }
}

TEST(msg_loop, send_from_the_loop_thread_runs_at_once) {
  msg_loop_t loop;
  loop.start("msgloop");
  bool ran_before_return = false;
  loop.send(ret_method_t<void>([&] {
    bool ran = false;
    loop.send(ret_method_t<void>([&] { ran = true; }));
    ran_before_return = ran;
  }));
  EXPECT_TRUE(ran_before_return);
}

TEST(msg_loop, send_to_a_loop_that_does_not_run_returns_at_once) {
  msg_loop_t loop;
  journal_t journal;
  loop.send(journal.note("never"));
  loop.start("msgloop");
  loop.stop();
  loop.send(journal.note("never"));
  EXPECT_TRUE(journal.take().empty());
}

TEST(msg_loop, calls_left_queued_by_stop_run_after_the_next_start) {
  // The loop is held inside a synchronous call (the last entry of its pass)
  // while a call is posted and stop is called; when the loop then sees the
  // quit it ends without running the posted call. Whether stop got in first
  // is up to the scheduler, so the round is tried again when it did not.
  bool stranded = false;
  for (int attempt = 0; attempt < 10 && !stranded; ++attempt) {
    msg_loop_t loop;
    loop.start("msgloop");
    journal_t journal;
    test::gate_t gate;
    std::thread sender([&] { loop.send(ret_method_t<void>([&] { gate.pass(); })); });
    ASSERT_TRUE(gate.wait_for_waiters(1));
    loop.post(journal.note("queued"), nullptr);
    std::thread stopper([&] { loop.stop(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    gate.open();
    sender.join();
    stopper.join();
    EXPECT_FALSE(loop.is_running());
    if (loop.queued_count() != 1) continue;
    stranded = true;
    EXPECT_TRUE(journal.take().empty());
    // It runs after a new start without waiting for another post.
    loop.start("msgloop");
    for (int i = 0; i < 10'000 && loop.queued_count() != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    loop.send(nullptr);
    EXPECT_EQ(journal.take(), (std::vector<std::string>{"queued"}));
  }
  EXPECT_TRUE(stranded);
}

TEST(msg_loop, destroying_a_running_loop_stops_it) {
  journal_t journal;
  {
    msg_loop_t loop;
    loop.start("msgloop");
    loop.send(journal.note("sent"));
  }
  EXPECT_EQ(journal.take(), (std::vector<std::string>{"sent"}));
}

}  // namespace
}  // namespace base
