#include "fiber/scheduler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/logging/log_test_util.h"
#include "base/sync/event.h"
#include "fiber/core_msgs.h"
#include "fiber/join_guard.h"
#include "fiber/quit_exception.h"
#include "fiber/test_helpers.h"
#include "fiber/time_source.h"

namespace {

using fiber::test::drain_mailbox;
using fiber::test::manual_scheduler_t;
using fiber::test::tag;
using fiber::test::tag_of;

// --- timers and the wait ---------------------------------------------------

TEST(fiber_scheduler, the_wait_follows_the_earliest_timer) {
  manual_scheduler_t m;
  fiber::scheduler_t& s = m.scheduler;
  EXPECT_EQ(s.wait_time_ms(), 0u);  // no timer: no limit

  const std::uint32_t late = s.add_timer(fiber::fiber_ref_t(), 400);
  EXPECT_EQ(s.wait_time_ms(), 400u);
  s.add_timer(fiber::fiber_ref_t(), 250);
  EXPECT_EQ(s.wait_time_ms(), 250u);

  m.clock.advance_ms(100);
  EXPECT_EQ(s.wait_time_ms(), 150u);
  m.clock.advance_ms(150);
  EXPECT_EQ(s.wait_time_ms(), 1u);  // due: the shortest wait there is, not "no limit"
  m.clock.advance_ms(1000);
  EXPECT_EQ(s.wait_time_ms(), 1u);

  EXPECT_TRUE(s.cancel_timer(late));
  EXPECT_FALSE(s.cancel_timer(late));
  EXPECT_EQ(s.timer_count(), 1u);
}

TEST(fiber_scheduler, the_clock_truncates_microseconds_to_milliseconds) {
  manual_scheduler_t m;
  m.clock.set_us(1999);
  EXPECT_EQ(m.scheduler.now_ms(), 1u);
  m.clock.set_us(2000);
  EXPECT_EQ(m.scheduler.now_ms(), 2u);
}

TEST(fiber_scheduler, timer_ids_of_a_new_scheduler_start_at_1) {
  manual_scheduler_t m;
  EXPECT_EQ(m.scheduler.add_timer(fiber::fiber_ref_t(), 5), 1u);
  EXPECT_EQ(m.scheduler.add_timer(fiber::fiber_ref_t(), 5), 2u);
}

// Adds timers with the given delays (named by index), lets them all fall due
// and gives the order in which their messages arrive.
std::vector<int> fire_order(const std::vector<std::uint32_t>& delays) {
  manual_scheduler_t m;
  fiber::test::hang_guard_t guard(m.scheduler);
  std::vector<int> order;
  fiber::spawn(&m.scheduler, [&] {
    std::vector<std::uint32_t> ids;
    for (std::uint32_t delay : delays)
      ids.push_back(m.scheduler.add_timer(fiber::fiber_ref_t(fiber::current()), delay));
    m.clock.advance_ms(1000);
    while (order.size() < delays.size()) {
      fiber::msg_ref_t msg = fiber::receive(true);
      auto* fired = fiber::msg_cast<fiber::timer_msg_t>(msg);
      ASSERT_NE(fired, nullptr);
      for (std::size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == fired->timer_id) order.push_back(static_cast<int>(i));
    }
  });
  EXPECT_EQ(m.scheduler.run(), 0u);
  return order;
}

TEST(fiber_scheduler, timers_fire_in_list_order) {
  struct case_t {
    std::vector<std::uint32_t> delays;
    std::vector<int> order;
  } cases[] = {
      {{100, 50}, {1, 0}},
      {{10, 10, 10}, {0, 2, 1}},  // equal: the head first, then newer before older
      {{30, 10, 20}, {1, 2, 0}},
      {{10, 20, 20, 20}, {0, 3, 2, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(fire_order(c.delays), c.order);
}

TEST(fiber_scheduler, cancelling_a_fired_timer_fails_and_its_message_still_arrives) {
  manual_scheduler_t m;
  fiber::test::hang_guard_t guard(m.scheduler);
  bool cancelled = true;
  std::string got;
  fiber::spawn(&m.scheduler, [&] {
    const std::uint32_t id = m.scheduler.add_timer(fiber::fiber_ref_t(fiber::current()), 10);
    m.clock.advance_ms(10);
    fiber::yield();  // nothing queued: back here only after the timer posted
    cancelled = m.scheduler.cancel_timer(id);
    got = tag_of(fiber::receive(true));
  });
  EXPECT_EQ(m.scheduler.run(), 0u);
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(got, "timer_msg_t");
}

// --- posting and spawning from other threads ---------------------------------

TEST(fiber_scheduler, posts_from_another_thread_wake_an_idle_scheduler_in_order) {
  fiber::scheduler_t s;
  fiber::test::hang_guard_t guard(s);
  std::promise<void> waiting;
  std::vector<std::string> got;
  std::uint32_t wait_limit = 99;
  fiber::fiber_ref_t receiver = fiber::spawn(&s, [&] {
    wait_limit = s.wait_time_ms();
    waiting.set_value();
    while (got.size() < 3) got.push_back(tag_of(fiber::receive(true)));
  });
  std::thread poster([&] {
    waiting.get_future().wait();
    for (const char* t : {"1", "2", "3"}) fiber::post(receiver.get(), tag(t));
  });
  EXPECT_EQ(s.run(), 0u);
  poster.join();
  EXPECT_EQ(wait_limit, 0u);
  EXPECT_EQ(got, (std::vector<std::string>{"1", "2", "3"}));
}

TEST(fiber_scheduler, posts_before_run_are_queued_until_it_starts) {
  fiber::scheduler_t s;
  fiber::test::hang_guard_t guard(s);
  std::vector<std::string> got;
  fiber::fiber_ref_t f = fiber::spawn(&s, [&] { got = drain_mailbox(fiber::current()); });
  fiber::post(f.get(), tag("early"));
  EXPECT_EQ(f->message_count(), 0u);  // not on the scheduler thread: through the call queue
  EXPECT_EQ(s.run(), 0u);
  EXPECT_EQ(got, (std::vector<std::string>{"early"}));
}

TEST(fiber_scheduler, a_root_fiber_spawned_from_another_thread_runs) {
  fiber::scheduler_t s;
  fiber::test::hang_guard_t guard(s);
  std::string got;
  fiber::fiber_ref_t waiter = fiber::spawn(&s, [&] { got = tag_of(fiber::receive(true)); });
  std::thread spawner([&] {
    fiber::spawn(
        &s, [&] { fiber::post(waiter.get(), tag("from the new fiber")); }, "remote");
  });
  EXPECT_EQ(s.run(), 0u);
  spawner.join();
  EXPECT_EQ(got, "from the new fiber");
}

TEST(fiber_scheduler, queued_calls_run_in_order_including_calls_queued_meanwhile) {
  fiber::scheduler_t s;
  fiber::test::hang_guard_t guard(s);
  std::vector<int> calls;
  bool outside_fiber = false;
  s.post_call([&] {
    calls.push_back(1);
    outside_fiber = fiber::current() == nullptr;
    s.post_call([&] { calls.push_back(3); });
  });
  s.post_call([&] { calls.push_back(2); });
  s.post_call(base::ret_method_t<void>());  // empty: only a wake-up
  fiber::spawn(&s, [] {});
  EXPECT_EQ(s.run(), 0u);
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(outside_fiber);
}

TEST(fiber_scheduler, a_child_runs_in_the_next_cycle) {
  fiber::scheduler_t s;
  fiber::test::hang_guard_t guard(s);
  std::vector<std::string> log;
  fiber::spawn(&s, [&] {
    fiber::fiber_ref_t child = fiber::spawn_child(
        &s,
        [&] {
          log.push_back("child runs");
          EXPECT_NE(fiber::current()->parent(), nullptr);
        },
        "kid");
    EXPECT_EQ(child->parent(), fiber::current());
    EXPECT_EQ(s.new_fiber_count(), 1u);
    log.push_back("parent ends its body");
  });
  EXPECT_EQ(s.run(), 0u);
  EXPECT_EQ(log, (std::vector<std::string>{"parent ends its body", "child runs"}));
}

// --- passes over the run list ----------------------------------------------------

// Three fibers, in run-list order 0, 1, 2, pass one message along `route`:
// the fiber that gets hop k posts hop k + 1 to route[k + 1]. Each hop notes
// the pass it ran in; after the last one a queued call reads the pass the
// run ended with. A fiber with `one_per_turn` yields after every message,
// mail left or not.
struct relay_run_t {
  std::vector<int> receivers;       // the fiber of each hop, in the order run
  std::vector<std::uint64_t> pass;  // each hop's pass, counted from the first
  std::uint64_t end_pass = 0;       // the pass the last hop's run ended with, likewise
  std::uint32_t empty_wakeups = 0;  // resumes that found no mail
  std::uint32_t exit_code = 0;
};

relay_run_t relay(const std::vector<int>& route, std::uint32_t first_burst, bool one_per_turn) {
  struct state_t {
    fiber::scheduler_t s;
    relay_run_t out;
    std::uint64_t first_pass = 0;
    std::uint32_t hops_done = 0;
    std::uint32_t hops = 0;  // last hops to wait for
    fiber::fiber_ref_t fibers[3];
  } st;
  fiber::test::hang_guard_t guard(st.s, std::chrono::seconds(10));
  st.hops = first_burst;  // each message of the burst ends the route once
  const std::vector<int>* path = &route;
  for (int i = 0; i < 3; ++i) {
    st.fibers[i] = fiber::spawn(&st.s, [t = &st, path, one_per_turn, i] {
      fiber::fiber_t* self = fiber::current();
      for (;;) {
        while (!self->has_messages()) {
          fiber::yield();
          if (!self->has_messages()) ++t->out.empty_wakeups;
        }
        fiber::msg_ref_t msg = self->pop_message(true);
        if (fiber::msg_cast<fiber::quit_msg_t>(msg)) return;
        const std::size_t hop = std::stoul(tag_of(msg));
        if (t->out.receivers.empty()) t->first_pass = t->s.run_pass();
        t->out.receivers.push_back(i);
        t->out.pass.push_back(t->s.run_pass() - t->first_pass);
        if (hop + 1 < path->size()) {
          fiber::post(t->fibers[(*path)[hop + 1]].get(), tag(std::to_string(hop + 1)));
        } else if (++t->hops_done == t->hops) {
          t->s.post_call([t] {
            t->out.end_pass = t->s.run_pass() - t->first_pass;
            t->s.request_quit();
          });
        }
        if (one_per_turn) fiber::yield();
      }
    });
  }
  for (std::uint32_t i = 0; i < first_burst; ++i) fiber::post(st.fibers[route[0]].get(), tag("0"));
  st.out.exit_code = st.s.run();
  return st.out;
}

TEST(fiber_scheduler, mail_up_the_run_list_takes_one_more_pass_and_none_is_wasted) {
  struct case_t {
    const char* name;
    std::vector<int> route;
    std::vector<std::uint64_t> pass;
  } const cases[] = {
      {"down the list", {0, 1, 2}, {0, 0, 0}},
      {"back to the first", {2, 0}, {0, 1}},
      {"up and down", {1, 0, 2, 1, 0}, {0, 1, 1, 2, 3}},
      {"to itself", {1, 1, 1}, {0, 0, 0}},
      {"one fiber after the other", {2, 1, 0}, {0, 1, 2}},
  };
  for (const case_t& c : cases) {
    const relay_run_t run = relay(c.route, 1, false);
    EXPECT_EQ(run.exit_code, 0u) << c.name;  // a lost message hangs the run
    EXPECT_EQ(run.receivers, c.route) << c.name;
    EXPECT_EQ(run.pass, c.pass) << c.name;
    // No pass after the last hop: nothing was left to resume.
    EXPECT_EQ(run.end_pass, c.pass.back()) << c.name;
    EXPECT_EQ(run.empty_wakeups, 0u) << c.name;
  }
}

TEST(fiber_scheduler, mail_left_unread_resumes_its_fiber_once_per_turn) {
  // Three messages at once to fiber 1, which reads one per turn: one turn a pass.
  const relay_run_t run = relay({1}, 3, true);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(run.receivers, (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(run.pass, (std::vector<std::uint64_t>{0, 1, 2}));
  EXPECT_EQ(run.end_pass, 2u);
  EXPECT_EQ(run.empty_wakeups, 0u);
}

// --- joining -------------------------------------------------------------------

TEST(fiber_scheduler, join_asks_the_target_to_end_and_waits_for_it) {
  fiber::scheduler_t s;
  fiber::test::hang_guard_t guard(s);
  std::vector<std::string> log;
  std::vector<std::string> joiner_mail;
  fiber::fiber_ref_t target;
  fiber::fiber_ref_t joiner = fiber::spawn(&s, [&] {
    fiber::post(fiber::current(), tag("before the join"));
    target->join();
    log.push_back("joiner continues");
    joiner_mail = drain_mailbox(fiber::current());
    target->join();            // finished: at once
    fiber::current()->join();  // itself: at once
    log.push_back("joins return");
  });
  target = fiber::spawn(&s, [&] {
    fiber::post(joiner.get(), tag("during the join"));
    while (fiber::receive(true)) {
    }
    log.push_back("target ends");
  });
  EXPECT_EQ(s.run(), 0u);
  EXPECT_EQ(log, (std::vector<std::string>{"target ends", "joiner continues", "joins return"}));
  // Mail set aside during the join goes back behind what came since, and
  // nothing of the join's own is left.
  EXPECT_EQ(joiner_mail, (std::vector<std::string>{"during the join", "before the join"}));
}

TEST(fiber_scheduler, two_joiners_of_one_target_both_continue) {
  fiber::scheduler_t s;
  fiber::test::hang_guard_t guard(s);
  std::vector<std::string> log;
  fiber::fiber_ref_t target = fiber::spawn(&s, [&] {
    // Ends on the second quit only, so both joiners are parked first.
    fiber::receive(true);
    fiber::receive(true);
    log.push_back("target ends");
  });
  for (const char* name : {"a", "b"}) {
    fiber::spawn(&s, [&log, &target, name] {
      target->join();
      log.push_back(std::string(name) + " continues");
    });
  }
  EXPECT_EQ(s.run(), 0u);
  EXPECT_EQ(log, (std::vector<std::string>{"target ends", "a continues", "b continues"}));
}

TEST(fiber_scheduler, a_quit_that_reaches_a_joiner_is_kept_for_later) {
  for (bool quit_on_receive : {true, false}) {
    fiber::scheduler_t s;
    fiber::test::hang_guard_t guard(s);
    std::vector<std::string> log;
    fiber::fiber_ref_t target = fiber::spawn(&s, [] { fiber::receive(true); });
    fiber::spawn(&s, [&] {
      if (quit_on_receive) fiber::enable_quit();
      fiber::post(fiber::current(), fiber::msg_ref_t(new fiber::quit_msg_t));
      {
        fiber::fiber_ref_t held = target;
        fiber::join_guard_t join_on_leave(&held);  // joins from a destructor: must not throw
      }
      log.push_back("joined");
      try {
        log.push_back(fiber::receive(true) ? "a message" : "quit kept");
      } catch (const fiber::quit_exception_t&) {
        log.push_back("quit kept");
        throw;
      }
    });
    EXPECT_EQ(s.run(), 0u);
    EXPECT_EQ(log, (std::vector<std::string>{"joined", "quit kept"})) << quit_on_receive;
  }
}

TEST(fiber_scheduler, a_fiber_ends_its_children_before_it_finishes) {
  fiber::scheduler_t s;
  fiber::test::hang_guard_t guard(s);
  std::vector<std::string> log;
  fiber::spawn(&s, [&] {
    fiber::spawn_child(&s, [&] {
      fiber::receive(true);
      log.push_back("child 1 ends");
    });
    fiber::spawn_child(&s, [&] {
      fiber::receive(true);
      log.push_back("child 2 ends");
    });
    fiber::scheduler_scope_t scope;
  });
  EXPECT_EQ(s.run(), 0u);
  EXPECT_EQ(log, (std::vector<std::string>{"child 1 ends", "child 2 ends"}));
}

TEST(fiber_scheduler, a_child_parked_in_its_own_join_is_joined_by_its_parent) {
  fiber::scheduler_t s;
  fiber::test::hang_guard_t guard(s);
  std::vector<std::string> log;
  fiber::fiber_ref_t slow, parent;
  slow = fiber::spawn(&s, [&] {
    while (tag_of(fiber::receive(false)) != "body done") {
    }
    log.push_back("slow ends");
  });
  parent = fiber::spawn(&s, [&] {
    fiber::spawn_child(&s, [&] {
      fiber::post(parent.get(), tag("joining"));
      slow->join();
      const bool parent_finished = parent->state() == fiber::fiber_t::state_finished;
      log.push_back(parent_finished ? "child outlives its parent" : "child ends first");
    });
    fiber::receive(true);  // the child is parked by now
    fiber::post(slow.get(), tag("body done"));
  });
  EXPECT_EQ(s.run(), 0u);
  EXPECT_EQ(log, (std::vector<std::string>{"slow ends", "child ends first"}));
}

// --- quitting ---------------------------------------------------------------------

class fiber_scheduler_log_test : public base::test::log_fixture {};

TEST_F(fiber_scheduler_log_test, the_first_non_zero_exit_code_stays) {
  fiber::scheduler_t s;
  fiber::test::hang_guard_t guard(s);
  fiber::spawn(&s, [&] {
    s.quit(3);
    s.quit(5);
    s.quit(0);
    s.request_quit();
    fiber::receive(true);
  });
  EXPECT_EQ(s.run(), 3u);
  const std::string text = contents();
  EXPECT_NE(text.find("quit with 5"), std::string::npos) << text;
  EXPECT_NE(text.find("error"), std::string::npos) << text;
}

TEST(fiber_scheduler, quit_zero_then_a_code_keeps_the_code) {
  fiber::scheduler_t s;
  s.request_quit();
  s.quit(7);
  s.quit(8);
  fiber::spawn(&s, [] { fiber::receive(true); });
  EXPECT_EQ(s.run(), 7u);
}

TEST_F(fiber_scheduler_log_test, shutdown_lists_the_fibers_that_ignored_quit) {
  fiber::scheduler_t s;
  fiber::test::hang_guard_t guard(s);
  fiber::fiber_ref_t obedient = fiber::spawn(
      &s, [] { fiber::receive(true); }, "obedient");
  fiber::fiber_ref_t stubborn = fiber::spawn(
      &s,
      [] {
        for (;;) fiber::receive(false);  // handles quit_msg_t itself, and ignores it
      },
      "stubborn");
  fiber::spawn(
      &s,
      [&] {
        fiber::scheduler_quit_guard_t quit_on_leave;
        fiber::scheduler_scope_t scope;
      },
      "main");
  EXPECT_EQ(s.run(), 0u);
  EXPECT_EQ(obedient->state(), fiber::fiber_t::state_finished);
  EXPECT_NE(stubborn->state(), fiber::fiber_t::state_finished);
  EXPECT_EQ(s.run_fiber_count(), 1u);

  const std::string text = contents();
  const std::string listed = "left running: " + std::string(stubborn->describe(true).c_str());
  EXPECT_NE(text.find(listed), std::string::npos) << text;
  EXPECT_NE(text.find("left new: \n"), std::string::npos) << text;
}

TEST_F(fiber_scheduler_log_test, shutdown_reports_when_every_fiber_ended) {
  fiber::scheduler_t s;
  fiber::test::hang_guard_t guard(s);
  fiber::spawn(&s, [] { fiber::receive(true); });
  fiber::spawn(&s, [&] {
    fiber::enable_quit();
    s.quit(4);
    for (;;) fiber::receive(true);
  });
  EXPECT_EQ(s.run(), 4u);
  EXPECT_EQ(s.run_fiber_count(), 0u);
  EXPECT_NE(contents().find("every fiber ended on quit"), std::string::npos);
}

// A fiber that, asked to end, starts a child and joins it, or starts another
// root: the fibers born during the shutdown run and end too.
TEST_F(fiber_scheduler_log_test, fibers_spawned_during_the_shutdown_run_and_end) {
  fiber::scheduler_t s;
  fiber::test::hang_guard_t guard(s);
  std::vector<std::string> log;
  fiber::fiber_ref_t late_root;
  fiber::spawn(&s, [&] {
    s.quit(2);
    fiber::receive(true);  // the shutdown's quit
    fiber::fiber_ref_t child = fiber::spawn_child(&s, [&] {
      fiber::receive(true);
      log.push_back("child ends");
    });
    late_root = fiber::spawn(&s, [&] {
      fiber::receive(true);
      log.push_back("late root ends");
    });
    child->join();
    log.push_back("joiner ends");
  });
  EXPECT_EQ(s.run(), 2u);
  EXPECT_EQ(s.new_fiber_count(), 0u);
  EXPECT_EQ(s.run_fiber_count(), 0u);
  EXPECT_EQ(s.parked_fiber_count(), 0u);
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log, (std::vector<std::string>{"child ends", "joiner ends", "late root ends"}));
  EXPECT_NE(contents().find("every fiber ended on quit"), std::string::npos) << contents();
}

TEST(fiber_scheduler, run_returns_0_when_only_parked_fibers_are_left) {
  fiber::scheduler_t s;
  fiber::test::hang_guard_t guard(s);
  fiber::fiber_ref_t a, b;
  a = fiber::spawn(&s, [&] { b->join(); });
  b = fiber::spawn(&s, [&] { a->join(); });  // each waits for the other for good
  EXPECT_EQ(s.run(), 0u);
  EXPECT_EQ(s.parked_fiber_count(), 2u);
  EXPECT_EQ(s.run_fiber_count(), 0u);
}

TEST(fiber_scheduler, run_returns_0_when_the_last_fiber_ends) {
  fiber::scheduler_t s;
  fiber::spawn(&s, [] {});
  EXPECT_EQ(s.run(), 0u);
}

// --- sleep --------------------------------------------------------------------------

TEST(fiber_scheduler, sleep_keeps_the_mail_that_arrives_meanwhile) {
  manual_scheduler_t m;
  fiber::test::hang_guard_t guard(m.scheduler);
  bool slept = false;
  std::vector<std::string> mail;
  fiber::fiber_ref_t sleeper = fiber::spawn(&m.scheduler, [&] {
    fiber::post(fiber::current(), tag("before"));
    slept = fiber::sleep(1000);
    mail = drain_mailbox(fiber::current());
  });
  fiber::spawn(&m.scheduler, [&] {
    m.clock.advance_ms(999);
    fiber::post(sleeper.get(), tag("during"));
    EXPECT_EQ(m.scheduler.wait_time_ms(), 1u);
    m.clock.advance_ms(1);
  });
  EXPECT_EQ(m.scheduler.run(), 0u);
  EXPECT_TRUE(slept);
  EXPECT_EQ(mail, (std::vector<std::string>{"before", "during"}));
}

TEST(fiber_scheduler, quit_ends_a_sleep_at_once) {
  manual_scheduler_t m;
  fiber::test::hang_guard_t guard(m.scheduler);
  bool slept = true;
  std::string later;
  fiber::fiber_ref_t sleeper = fiber::spawn(&m.scheduler, [&] {
    slept = fiber::sleep(60000);
    m.clock.advance_ms(60000);
    later = tag_of(fiber::receive(true));  // the timer was not cancelled
  });
  fiber::spawn(&m.scheduler,
               [&] { fiber::post(sleeper.get(), fiber::msg_ref_t(new fiber::quit_msg_t)); });
  EXPECT_EQ(m.scheduler.run(), 0u);
  EXPECT_FALSE(slept);
  EXPECT_EQ(later, "timer_msg_t");
}

// --- waitables ------------------------------------------------------------------------

// A pipe that stays readable until drained, as sockets do.
class pipe_waitable_t : public base::waitable_t {
 public:
  enum end_t { read_end = 0, write_end = 1 };
  explicit pipe_waitable_t(end_t end = read_end) : end_(end) {
    if (::pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~pipe_waitable_t() override {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  void fill() { EXPECT_EQ(::write(fds_[1], "x", 1), 1); }
  void drain() {
    char c;
    EXPECT_EQ(::read(fds_[0], &c, 1), 1);
  }
  std::int32_t wait() override { return base::wait_error; }
  std::int32_t wait_for(std::uint32_t) override { return base::wait_error; }
  bool is_open() override { return true; }
  std::int32_t primary_fd() override { return fds_[end_]; }
  void reset(std::uint32_t) override {}
  void set_worker_count(std::uint32_t) override {}
  std::int32_t fd(std::uint32_t) override { return fds_[end_]; }

 private:
  end_t end_;
  int fds_[2];
};

TEST(fiber_scheduler, a_readable_waitable_gets_its_callback_once_per_cycle_until_drained) {
  fiber::scheduler_t s;
  fiber::test::hang_guard_t guard(s);
  pipe_waitable_t pipe;
  std::vector<std::uint32_t> flags;
  fiber::fiber_ref_t owner = fiber::spawn(&s, [&] {
    s.add_waitable(
        &pipe, base::wait_set_t::readable,
        [&](std::uint32_t fired) {
          flags.push_back(fired);
          if (flags.size() == 3) {
            pipe.drain();
            fiber::post(owner.get(), tag("drained"));
          }
        },
        "test pipe");
    pipe.fill();
    fiber::receive(true);
    s.remove_waitable(&pipe);
  });
  EXPECT_EQ(s.run(), 0u);
  EXPECT_EQ(flags, (std::vector<std::uint32_t>{1, 1, 1}));
}

TEST(fiber_scheduler, a_callback_removing_its_own_waitable_leaves_the_others_alone) {
  fiber::scheduler_t s;
  fiber::test::hang_guard_t guard(s);
  pipe_waitable_t first, second;
  std::vector<std::string> calls;
  fiber::fiber_ref_t owner = fiber::spawn(&s, [&] {
    s.add_waitable(
        &first, base::wait_set_t::readable,
        [&](std::uint32_t) {
          calls.push_back("first");
          s.remove_waitable(&first);
        },
        "first");
    s.add_waitable(
        &second, base::wait_set_t::readable,
        [&](std::uint32_t) {
          calls.push_back("second");
          second.drain();
          fiber::post(owner.get(), tag("done"));
        },
        "second");
    first.fill();
    second.fill();
    fiber::receive(true);
    s.remove_waitable(&second);
  });
  EXPECT_EQ(s.run(), 0u);
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
}

TEST(fiber_scheduler, writability_interest_can_be_switched_off_and_on) {
  fiber::scheduler_t s;
  fiber::test::hang_guard_t guard(s);
  pipe_waitable_t pipe(pipe_waitable_t::write_end);  // always writable while the pipe is empty
  std::vector<std::uint32_t> flags;
  std::size_t calls_while_off = 99;
  fiber::fiber_ref_t owner;
  // The callback's storage holds three words: reach everything through one.
  struct context_t {
    fiber::scheduler_t& s;
    pipe_waitable_t& pipe;
    std::vector<std::uint32_t>& flags;
    fiber::fiber_ref_t& owner;
  } context{s, pipe, flags, owner};
  owner = fiber::spawn(&s, [&] {
    s.add_waitable(
        &pipe, base::wait_set_t::writable,
        [c = &context](std::uint32_t fired) {
          c->flags.push_back(fired);
          c->s.update_waitable_events(&c->pipe, ~std::uint32_t{base::wait_set_t::writable},
                                      base::wait_set_t::modify_and);
          fiber::post(c->owner.get(), tag("fired"));
        },
        "pipe");
    fiber::receive(true);
    fiber::sleep(2);  // a few cycles without interest
    calls_while_off = flags.size();
    s.update_waitable_events(&pipe, base::wait_set_t::writable, base::wait_set_t::modify_or);
    fiber::receive(true);
    s.remove_waitable(&pipe);
  });
  EXPECT_EQ(s.run(), 0u);
  EXPECT_EQ(calls_while_off, 1u);
  EXPECT_EQ(flags, (std::vector<std::uint32_t>{2, 2}));
}

TEST(fiber_scheduler, event_callbacks_get_the_event_that_fired) {
  fiber::scheduler_t s;
  fiber::test::hang_guard_t guard(s);
  base::event_t event;
  base::waitable_t* fired_with = nullptr;
  int calls = 0;
  fiber::fiber_ref_t owner = fiber::spawn(&s, [&] {
    auto callback = [&](base::waitable_t* w) {
      fired_with = w;
      ++calls;
      fiber::post(owner.get(), tag("fired"));
    };
    s.add_event_callback(&event, callback);
    s.add_event_callback(&event, callback);  // one entry only
    event.signal();
    fiber::receive(true);
    s.remove_event_callback(&event);
  });
  EXPECT_EQ(s.run(), 0u);
  EXPECT_EQ(fired_with, &event);
  EXPECT_EQ(calls, 1);
}

// --- the watchdog ---------------------------------------------------------------------

// Two fibers that bounce one message between them `rounds` times, moving the
// clock by `step_us` per bounce.
std::uint32_t bounce(std::uint64_t rounds, std::int64_t step_us) {
  manual_scheduler_t m;
  fiber::fiber_ref_t a, b;
  std::uint64_t count = 0;
  auto player = [&](fiber::fiber_ref_t* other) {
    return [&, other] {
      for (;;) {
        fiber::msg_ref_t ball = fiber::receive(true);
        if (!ball) return;
        m.clock.advance_us(step_us);
        if (++count >= rounds) {
          fiber::post(other->get(), fiber::msg_ref_t(new fiber::quit_msg_t));
          return;
        }
        fiber::post(other->get(), ball);
      }
    };
  };
  a = fiber::spawn(&m.scheduler, player(&b), "a");
  b = fiber::spawn(&m.scheduler, player(&a), "b");
  fiber::post(a.get(), tag("ball"));
  return m.scheduler.run();
}

TEST(fiber_scheduler, a_long_busy_run_is_fine_while_it_stays_under_five_seconds) {
  EXPECT_EQ(bounce(fiber::scheduler_t::watchdog_visits + 100, 0), 0u);
}

TEST(fiber_scheduler_death, a_run_past_a_million_visits_and_five_seconds_ends_the_process) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // 5 us per bounce: five seconds pass at the millionth visit.
  // The clock is sampled, not read on every visit: allow a few thousand more.
  EXPECT_DEATH(bounce(fiber::scheduler_t::watchdog_visits + 5000, 5), "without settling");
  // A run past five seconds that stays under a million visits is left alone.
  EXPECT_EQ(bounce(1000, 10000), 0u);
}

TEST(fiber_scheduler_death, thread_checked_operations_off_the_scheduler_thread_end_the_process) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  fiber::scheduler_t s;
  pipe_waitable_t pipe;
  EXPECT_DEATH(s.add_waitable(&pipe, 1, nullptr, "x"), "off the scheduler thread");
  EXPECT_DEATH(s.remove_waitable(&pipe), "off the scheduler thread");
  EXPECT_DEATH(s.join_children(fiber::fiber_ref_t()), "off the scheduler thread");
  EXPECT_DEATH(fiber::spawn_child(&s, [] {}), "off the scheduler thread");
}

}  // namespace
