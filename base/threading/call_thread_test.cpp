#include "base/threading/call_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/dispatch/dispatch_test_util.h"
#include "base/dispatch/dispatcher_poster.h"
#include "base/sync/semaphore.h"
#include "base/sync/wait_set.h"

namespace base {
namespace {

// The loop every owner of a call thread writes: wait on the wake event, run
// what was posted, end when told.
class looping_thread_t {
 public:
  looping_thread_t() : thread_(ret_method_t<void>(this, &looping_thread_t::loop)) {}

  void loop() {
    wait_set_t set(0);
    set.add(&thread_.wake_event(), wait_set_t::readable | wait_set_t::error_condition, 0);
    for (;;) {
      if (set.wait(0) != wait_signalled) return;
      if (!thread_.run_posted()) return;
    }
  }

  call_thread_t thread_;
};

using test::journal_t;

// The target of bound calls.
struct recorder_t {
  journal_t* journal;
  std::string name;
  void run() { journal->add(name); }
  void run_as(const std::string& as) { journal->add(as); }
};

class call_thread_fixture : public ::testing::Test {
 protected:
  void SetUp() override { loop_.thread_.start("calls"); }

  // Holds the thread inside a call until release(), so that what is posted
  // meanwhile stays queued.
  void block() {
    loop_.thread_.post(ret_method_t<void>([this] {
                         entered_.post();
                         gate_.wait();
                       }),
                       nullptr);
    entered_.wait();
  }
  void release() { gate_.post(); }

  looping_thread_t loop_;
  call_thread_t& thread_ = loop_.thread_;
  journal_t journal_;
  semaphore_t entered_;
  semaphore_t gate_;
};

TEST_F(call_thread_fixture, posts_run_in_order_on_the_thread_and_send_after_them) {
  std::atomic<int> off_thread{0};
  for (const char* name : {"a", "b", "c"}) {
    thread_.post(ret_method_t<void>([this, name, &off_thread] {
                   if (!thread_.is_current()) ++off_thread;
                   journal_.add(name);
                 }),
                 nullptr);
  }
  thread_.send(journal_.note("sent"));
  EXPECT_EQ(journal_.take(), (std::vector<std::string>{"a", "b", "c", "sent"}));
  EXPECT_EQ(off_thread.load(), 0);
}

TEST_F(call_thread_fixture, cancel_drops_tagged_and_bound_calls) {
  // x is an object that calls are bound to; y and z are bare tags.
  recorder_t x{&journal_, "bound_x"};
  int y = 0, z = 0;
  struct case_t {
    const void* cancel_tag;
    std::vector<std::string> survivors;
  };
  const case_t cases[] = {
      {&x, {"tag_y", "plain"}},
      {nullptr, {"tag_x", "tag_y", "bound_x_tag_y"}},
      {&y, {"tag_x", "bound_x", "plain"}},
      {&z, {"tag_x", "bound_x", "tag_y", "plain", "bound_x_tag_y"}},
  };
  for (const case_t& c : cases) {
    journal_.clear();
    block();
    thread_.post(journal_.note("tag_x"), &x);
    thread_.post(ret_method_t<void>(&x, &recorder_t::run), nullptr);
    thread_.post(journal_.note("tag_y"), &y);
    thread_.post(journal_.note("plain"), nullptr);
    thread_.post(ret_method_t<void>(&x, &recorder_t::run_as, std::string("bound_x_tag_y")), &y);
    EXPECT_EQ(thread_.queued_count(), 5u);
    thread_.cancel(c.cancel_tag);
    release();
    thread_.send(nullptr);
    EXPECT_EQ(journal_.take(), c.survivors);
  }
}

TEST_F(call_thread_fixture, send_from_the_thread_itself_runs_at_once) {
  bool ran_before_return = false;
  std::uint32_t queued_during = 99;
  thread_.send(ret_method_t<void>([&] {
    bool ran = false;
    thread_.send(ret_method_t<void>([&] { ran = true; }));
    ran_before_return = ran;
    queued_during = thread_.queued_count();
  }));
  EXPECT_TRUE(ran_before_return);
  EXPECT_EQ(queued_during, 0u);
}

TEST_F(call_thread_fixture, cancel_never_strands_a_sender) {
  block();
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    thread_.send(journal_.note("sent"));
    sent = true;
  });
  for (int i = 0; i < 5000 && thread_.queued_count() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(thread_.queued_count(), 1u);
  // The wrapper of the synchronous call is untagged and bound to the thread.
  thread_.cancel(nullptr);
  thread_.cancel(&thread_);
  EXPECT_EQ(thread_.queued_count(), 1u);
  release();
  sender.join();
  EXPECT_TRUE(sent.load());
  EXPECT_EQ(journal_.take(), (std::vector<std::string>{"sent"}));
}

TEST_F(call_thread_fixture, quit_and_join_runs_the_queue_first) {
  block();
  thread_.post(journal_.note("a"), nullptr);
  // Posted by a queued call after the quit call was queued: still runs.
  thread_.post(ret_method_t<void>([this] { thread_.post(journal_.note("late"), nullptr); }),
               nullptr);
  thread_.post(journal_.note("b"), nullptr);
  std::thread releaser([this] {
    // Wait for the quit call behind the three.
    for (int i = 0; i < 5000 && thread_.queued_count() < 4; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    release();
  });
  thread_.quit_and_join();
  releaser.join();
  EXPECT_EQ(journal_.take(), (std::vector<std::string>{"a", "b", "late"}));
  EXPECT_FALSE(thread_.is_running());

  // Finished: posts and sends are dropped.
  thread_.post(journal_.note("dropped"), nullptr);
  thread_.send(journal_.note("not sent"));
  EXPECT_EQ(thread_.queued_count(), 0u);

  // A new run takes posts again.
  thread_.start("calls");
  thread_.send(journal_.note("again"));
  EXPECT_EQ(journal_.take(), (std::vector<std::string>{"a", "b", "late", "again"}));
}

TEST(call_thread, posts_before_start_are_dropped) {
  looping_thread_t loop;
  journal_t journal;
  loop.thread_.post(journal.note("early"), nullptr);
  EXPECT_EQ(loop.thread_.queued_count(), 0u);
  loop.thread_.start("calls");
  loop.thread_.send(journal.note("sent"));
  EXPECT_EQ(journal.take(), (std::vector<std::string>{"sent"}));
}

TEST(call_thread, many_posters_keep_their_own_order) {
  looping_thread_t loop;
  loop.thread_.start("calls");
  constexpr int posters = 4;
  constexpr int each = 500;
  std::vector<int> last(posters, -1);
  std::atomic<int> out_of_order{0};
  std::vector<std::thread> threads;
  for (int p = 0; p < posters; ++p) {
    threads.emplace_back([&, p] {
      for (int i = 0; i < each; ++i) {
        loop.thread_.post(ret_method_t<void>([&, p, i] {
                            if (last[p] != i - 1) ++out_of_order;
                            last[p] = i;
                          }),
                          nullptr);
      }
    });
  }
  for (auto& t : threads) t.join();
  loop.thread_.send(nullptr);
  EXPECT_EQ(out_of_order.load(), 0);
  for (int p = 0; p < posters; ++p) EXPECT_EQ(last[p], each - 1);
}

TEST(call_thread, poster_forwards_to_its_thread) {
  looping_thread_t loop;
  loop.thread_.start("calls");
  dispatcher_poster_t poster(&loop.thread_);
  i_msg_loop_t& posting = poster;
  journal_t journal;
  semaphore_t gate;
  posting.post(ret_method_t<void>([&] { gate.wait(); }), nullptr);
  int owner = 0;
  posting.post(journal.note("owned"), &owner);
  posting.post(journal.note("kept"), nullptr);
  posting.cancel(&owner);
  gate.post();
  posting.send(journal.note("sent"));
  EXPECT_EQ(journal.take(), (std::vector<std::string>{"kept", "sent"}));
}

TEST(call_thread_death, bodiless_virtual_operations_end_the_process) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(unimplemented_virtual(), "without a body");
  EXPECT_DEATH(
      {
        looping_thread_t loop;
        dispatcher_poster_t poster(&loop.thread_);
        static_cast<i_msg_loop_t&>(poster).start("x");
      },
      "without a body");
}

TEST(call_thread_death, destroying_a_thread_that_still_runs_ends_the_process) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        // A loop that never looks at its queue, under the queue level alone.
        std::atomic<bool> forever{true};
        call_queue_thread_t thread(ret_method_t<void>([&forever] {
          while (forever.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }));
        thread.start("stuck");
      },
      "still runs");
}

}  // namespace
}  // namespace base
