/*
 * Checks how fibers are built, exchange messages, watch each other and end, mostly with a real
 * scheduler. Single-fiber cases run their body through run_in_fiber(); cases with several fibers
 * spawn them and call run(), so that control passes between the bodies as they wait or yield.
 * Bodies write into locals of the test captured by reference, which are compared once the run has
 * returned. Cases in which the process must end, or which need known fiber ids, run as death tests
 * in a child process.
 */
#include "fiber/fiber.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/logging/log_test_util.h"
#include "base/threading/fiber_id.h"
#include "fiber/core_msgs.h"
#include "fiber/deferred_messages.h"
#include "fiber/purge.h"
#include "fiber/quit_exception.h"
#include "fiber/scheduler.h"
#include "fiber/test_helpers.h"

namespace {

using fiber::test::drain_mailbox;
using fiber::test::tag;
using fiber::test::tag_of;

// Builds fibers directly (without a scheduler run) for the tests of plain state.
fiber::fiber_ref_t build(fiber::scheduler_t* s, const char* name,
                         fiber::fiber_t* parent = nullptr) {
  // The scheduler is never run on these, so they stay in state_new and log the destructor's
  // warning when they go.
  return fiber::fiber_ref_t(new fiber::fiber_t(
      s, [] {}, parent, name));
}

// Gives the number of mismatches; run in a fresh process, so that the ids are known.
int check_ids_and_descriptions() {
  fiber::scheduler_t s;
  std::vector<fiber::fiber_ref_t> fibers;
  // Six unnamed fibers take ids 1 to 6, which makes dns 7, x 8 and y 9; fibers[5] is therefore the
  // one described as "6".
  for (int i = 0; i < 6; ++i) fibers.push_back(build(&s, ""));
  fiber::fiber_ref_t dns = build(&s, "dns");
  fiber::fiber_ref_t x = build(&s, "x", dns.get());
  fiber::fiber_ref_t y = build(&s, "y", x.get());
  const std::pair<std::string, std::string> checks[] = {
      {std::to_string(fibers[0]->id()), "1"},
      {fibers[5]->describe(true).c_str(), "6"},
      {dns->describe(false).c_str(), "7 'dns'"},
      {dns->describe(true).c_str(), "7 'dns'"},
      {x->describe(true).c_str(), "8 'x' (parent: 7 'dns')"},
      {x->describe(false).c_str(), "8 'x'"},
      {y->describe(true).c_str(), "9 'y' (parent: 8 'x')"},  // the grandparent is not shown
  };
  int bad = 0;
  for (const auto& [got, expected] : checks) {
    if (got != expected) {
      std::fprintf(stderr, "got '%s' expected '%s'\n", got.c_str(), expected.c_str());
      ++bad;
    }
  }
  return bad;
}

TEST(fiber_death, ids_start_at_1_and_descriptions_read_as_in_log_lines) {
  // In this style the child process starts the test binary afresh, so fiber_id_counter is at 1
  // however many fibers earlier tests built.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(check_ids_and_descriptions()), ::testing::ExitedWithCode(0), "");
}

TEST(fiber, a_new_fiber_owns_a_guarded_stack_of_the_requested_size) {
  fiber::scheduler_t s;
  fiber::fiber_ref_t f = build(&s, "");
  ASSERT_NE(f->stack(), nullptr);
  // Dividing first rounds down to whole pages. With 4096-byte pages, 0x80000 is 524288 bytes or
  // 128 pages, so nothing is lost.
  EXPECT_EQ(f->stack()->size(),
            0x80000u / fiber::fiber_stack_t::page_size() * fiber::fiber_stack_t::page_size());
  EXPECT_EQ(f->stack()->guard_size(), fiber::fiber_stack_t::page_size());
  EXPECT_EQ(f->state(), fiber::fiber_t::state_new);
  EXPECT_FALSE(f->quit_on_receive());
  EXPECT_FALSE(f->has_messages());
  EXPECT_EQ(f->parent(), nullptr);
  EXPECT_EQ(f->scheduler(), &s);
}

using fiber::test::run_in_fiber;

TEST(fiber, quit_message_is_received_by_the_rules_of_both_flags) {
  // The second flag matters only while the first is off: with quit_on_receive set, receive_from()
  // throws before it looks at quit_ends_stream.
  struct case_t {
    bool quit_on_receive;
    bool quit_ends_stream;
    const char* expected;
  } cases[] = {
      {false, true, "empty"},
      {false, false, "quit_msg_t"},
      {true, true, "thrown"},
      {true, false, "thrown"},
  };
  for (const auto& c : cases) {
    std::string outcome = "not run";
    fiber::fiber_ref_t f;
    run_in_fiber([&] {
      if (c.quit_on_receive) fiber::enable_quit();
      fiber::post(fiber::current(), fiber::msg_ref_t(new fiber::quit_msg_t));
      try {
        fiber::msg_ref_t got = fiber::receive(c.quit_ends_stream);
        outcome = got ? tag_of(got) : "empty";
      } catch (const fiber::quit_exception_t& e) {
        outcome = "thrown";
        EXPECT_STREQ(e.what(), "An unknown error occurred.");
        throw;  // the fiber's entry ends the fiber normally
      }
    });
    EXPECT_EQ(outcome, c.expected) << c.quit_on_receive << c.quit_ends_stream;
  }
}

TEST(fiber, a_body_ending_on_the_quit_exception_still_runs_the_exit_work) {
  fiber::scheduler_t s;
  fiber::test::hang_guard_t guard(s);
  bool watcher_told = false;
  fiber::fiber_ref_t target = fiber::spawn(&s, [] {
    fiber::enable_quit();
    // Nothing in the loop breaks it, not even the empty reference receive(true) can give; the body
    // ends only by the quit exception.
    for (;;) fiber::receive(true);
  });
  fiber::spawn(&s, [&] {
    // Watching before the quit is posted puts this fiber in the target's watcher list, so the
    // notice comes from notify_watchers() rather than from watch() itself.
    target->watch();
    fiber::post(target.get(), fiber::msg_ref_t(new fiber::quit_msg_t));
    fiber::msg_ref_t notice = fiber::receive(true);
    auto* info = fiber::msg_cast<fiber::quit_info_msg_t>(notice);
    watcher_told = info && info->fiber == target.get();
  });
  EXPECT_EQ(s.run(), 0u);
  EXPECT_TRUE(watcher_told);
  EXPECT_EQ(target->state(), fiber::fiber_t::state_finished);
  EXPECT_EQ(target->stack(), nullptr);  // given back as soon as the fiber finished
}

// Swallows tags "drop", splits "split" into three, counts what it sees.
class test_filter_t : public fiber::message_filter_t {
 public:
  fiber::msg_ref_t filter(const fiber::msg_ref_t& msg) override {
    // Counted before any decision, so swallowed and split messages are included; c2 and c3 are
    // counted too when they are popped with filters in their turn.
    ++seen;
    const std::string t = tag_of(msg);
    if (t == "drop") return fiber::msg_ref_t();
    if (t == "split") {
      // Linked through `next`, the three leave as one result; pop_message() hands out c1 and puts
      // c2 and c3 back at the front of the mailbox.
      fiber::msg_ref_t c1 = tag("c1"), c2 = tag("c2"), c3 = tag("c3");
      c1->next = c2;
      c2->next = c3;
      return c1;
    }
    return msg;
  }
  int seen = 0;
};

TEST(fiber, filters_swallow_substitute_and_chain) {
  std::string first;
  std::vector<std::string> rest;
  run_in_fiber([&] {
    test_filter_t filter;
    fiber::fiber_t* self = fiber::current();
    self->add_filter(&filter);
    for (const char* t : {"drop", "split", "q1", "q2"}) fiber::post(self, tag(t));
    // One receive() swallows drop, then turns split into c1 and leaves c2, c3, q1, q2 in the
    // mailbox.
    first = tag_of(fiber::receive(true));
    rest = drain_mailbox(self);
    // The fiber keeps a bare pointer to this local, so the filter is taken out before its scope
    // ends.
    self->remove_filter(&filter);
  });
  EXPECT_EQ(first, "c1");
  EXPECT_EQ(rest, (std::vector<std::string>{"c2", "c3", "q1", "q2"}));
}

TEST(fiber, a_swallowed_message_makes_receive_wait_for_the_next) {
  fiber::scheduler_t s;
  fiber::test::hang_guard_t guard(s);
  std::vector<std::string> log;
  fiber::fiber_ref_t receiver = fiber::spawn(&s, [&] {
    test_filter_t filter;
    fiber::current()->add_filter(&filter);
    // This single call returns only with "keep": a swallowed "drop" neither ends it nor shows up
    // as an empty result.
    log.push_back("got " + tag_of(fiber::receive(true)));
    fiber::current()->remove_filter(&filter);
  });
  fiber::spawn(&s, [&] {
    fiber::post(receiver.get(), tag("drop"));
    fiber::post(fiber::current(), tag("go"));
    fiber::receive(true);  // lets the receiver run and swallow everything
    log.push_back("sender posts keep");
    fiber::post(receiver.get(), tag("keep"));
  });
  EXPECT_EQ(s.run(), 0u);
  EXPECT_EQ(log, (std::vector<std::string>{"sender posts keep", "got keep"}));
}

TEST(fiber, a_filter_added_twice_sees_each_message_twice) {
  int seen = 0;
  std::uint32_t filters_after_remove = 99;
  run_in_fiber([&] {
    test_filter_t filter;
    fiber::fiber_t* self = fiber::current();
    self->add_filter(&filter);
    self->add_filter(&filter);
    fiber::post(self, tag("a"));
    EXPECT_EQ(tag_of(fiber::receive(true)), "a");
    seen = filter.seen;
    // Takes out the first registration only, leaving one of the two.
    self->remove_filter(&filter);
    filters_after_remove = self->filter_count();
    self->remove_filter(&filter);
    self->remove_filter(&filter);  // absent: nothing happens
  });
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(filters_after_remove, 1u);
}

TEST(fiber, drop_all_messages_runs_the_filters) {
  int seen = 0;
  run_in_fiber([&] {
    test_filter_t filter;
    fiber::fiber_t* self = fiber::current();
    self->add_filter(&filter);
    for (const char* t : {"a", "drop", "b"}) fiber::post(self, tag(t));
    // The loop inside gets a and b; drop is swallowed within pop_message(), which goes on to b by
    // itself. The filter has then seen 3 messages.
    fiber::drop_all_messages(self);
    EXPECT_FALSE(self->has_messages());
    seen = filter.seen;
    self->remove_filter(&filter);
  });
  EXPECT_EQ(seen, 3);
}

TEST(fiber, watching_gives_exactly_one_notice) {
  fiber::scheduler_t s;
  fiber::test::hang_guard_t guard(s);
  std::vector<std::string> notices;
  fiber::fiber_ref_t target = fiber::spawn(&s, [] { fiber::receive(true); });
  fiber::spawn(&s, [&] {
    target->watch();
    target->watch();  // registered once
    fiber::post(target.get(), fiber::msg_ref_t(new fiber::quit_msg_t));
    notices.push_back(tag_of(fiber::receive(true)));
    target->watch();  // finished by now: told at once
    notices.push_back(tag_of(fiber::receive(true)));
    // Two notices for three watch() calls: the second call found the watcher registered already
    // and added nothing.
    EXPECT_FALSE(fiber::current()->has_messages());
  });
  EXPECT_EQ(s.run(), 0u);
  EXPECT_EQ(notices, (std::vector<std::string>{"quit_info_msg_t", "quit_info_msg_t"}));
}

TEST(fiber, a_watcher_that_arrives_while_children_are_joined_is_told_too) {
  fiber::scheduler_t s;
  fiber::test::hang_guard_t guard(s);
  bool told = false;
  fiber::fiber_ref_t watcher, child;
  fiber::fiber_ref_t parent = fiber::spawn(&s, [&] {
    child = fiber::spawn_child(fiber::current_scheduler(), [&] {
      fiber::receive(true);  // the parent's join asks it to quit ...
      fiber::post(watcher.get(), tag("watch now"));
      fiber::receive(true);  // ... but it ends only when the watcher says so
    });
    // The body ends at once; the parent then waits for its child.
  });
  watcher = fiber::spawn(&s, [&] {
    fiber::receive(true);
    // The parent has been through its first notify_watchers() with nobody registered and now waits
    // in join_children(), not finished. So this call registers the watcher, and the second round,
    // after the child has got "end", sends the notice.
    parent->watch();
    fiber::post(child.get(), tag("end"));
    told = fiber::msg_cast<fiber::quit_info_msg_t>(fiber::receive(true)) != nullptr;
  });
  EXPECT_EQ(s.run(), 0u);
  EXPECT_TRUE(told);
}

class recording_handler_t : public fiber::exit_handler_t {
 public:
  recording_handler_t(std::vector<std::string>* log, const char* name) : log_(log), name_(name) {}
  void on_exit(fiber::fiber_t* fiber) override {
    log_->push_back(name_ + " " + fiber->describe(false).c_str());
    fiber->add_exit_handler(this);  // still registered: no second entry, no second call
  }

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

TEST(fiber, exit_handlers_run_once_each_in_registration_order) {
  std::vector<std::string> log;
  // Handlers and log live outside the body, because on_exit() is called after the body has
  // returned.
  recording_handler_t a(&log, "a"), b(&log, "b"), removed(&log, "removed");
  std::string self;
  run_in_fiber([&] {
    fiber::fiber_t* me = fiber::current();
    self = me->describe(false).c_str();
    me->add_exit_handler(&a);
    me->add_exit_handler(&removed);
    me->add_exit_handler(&b);
    me->add_exit_handler(&a);  // already there
    me->remove_exit_handler(&removed);
  });
  EXPECT_EQ(log, (std::vector<std::string>{"a " + self, "b " + self}));
}

// Counts its own end.
class probe_msg_t : public fiber::message_t<probe_msg_t> {
 public:
  static constexpr const char msg_name[] = "probe_msg_t";
  // The pointed-to counter has to outlive the message, since the destructor writes to it.
  explicit probe_msg_t(int* destroyed) : destroyed_(destroyed) {}
  ~probe_msg_t() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

TEST(fiber, a_message_posted_to_a_finished_fiber_is_released_with_it) {
  int destroyed = 0;
  fiber::fiber_ref_t finished;
  {
    fiber::scheduler_t s;
    finished = fiber::spawn(&s, [] {});
    fiber::spawn(&s, [&] {
      fiber::post(fiber::current(), tag("yield once"));
      fiber::receive(true);  // the other fiber ends in the meantime
      ASSERT_EQ(finished->state(), fiber::fiber_t::state_finished);
      fiber::post(finished.get(), fiber::msg_ref_t(new fiber::quit_info_msg_t));
    });
    EXPECT_EQ(s.run(), 0u);
    // Done while the scheduler still lives, as append_message() calls into the host.
    finished->append_message(fiber::msg_ref_t(new probe_msg_t(&destroyed)));
  }
  // entry() cleared the mailbox as the fiber finished, so the 2 are the notice posted to it and
  // the probe appended after the run.
  EXPECT_EQ(finished->message_count(), 2u);  // never delivered
  EXPECT_EQ(destroyed, 0);
  // This was the last reference, so the fiber goes, and its destructor clears the mailbox with the
  // probe in it.
  finished.reset();
  EXPECT_EQ(destroyed, 1);
}

TEST(fiber, the_body_s_bound_objects_go_when_the_body_ends) {
  int destroyed = 0;
  fiber::scheduler_t s;
  base::auto_acquire_t<fiber::test::probe_t> probe(new fiber::test::probe_t(&destroyed));
  struct body_t {
    base::auto_acquire_t<fiber::test::probe_t> held;
    void operator()() const {}
  };
  fiber::fiber_ref_t f = fiber::spawn(&s, body_t{probe});
  // Leaves the copy bound into the fiber's body as the only holder; entry() lets go of it by
  // resetting entry_.
  probe.reset();
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(s.run(), 0u);
  EXPECT_EQ(destroyed, 1);  // while the fiber object still lives
  EXPECT_EQ(f->state(), fiber::fiber_t::state_finished);
}

class owner_msg_t : public fiber::message_t<owner_msg_t> {
 public:
  static constexpr const char msg_name[] = "owner_msg_t";
  explicit owner_msg_t(const void* o) : owner(o) {}
  FIBER_MSG_FIELDS(owner)
  const void* owner;
};

TEST(fiber, purge_drops_one_class_and_keeps_the_order_of_the_rest) {
  std::uint32_t dropped = 0, dropped_owned = 0;
  std::vector<std::string> left, left_owned;
  run_in_fiber([&] {
    fiber::fiber_t* self = fiber::current();
    for (const char* t : {"A", "T", "B", "T"}) {
      if (std::string(t) == "T")
        fiber::post(self, fiber::msg_ref_t(new fiber::quit_msg_t));
      else
        fiber::post(self, tag(t));
    }
    // The mailbox holds A, quit, B, quit; both quits go, giving 2, and A, B stay.
    dropped = fiber::purge_messages<fiber::quit_msg_t>(self);
    left = drain_mailbox(self);

    // Both are 0: only their addresses tell the owners apart.
    int mine = 0, other = 0;
    fiber::post(self, fiber::msg_ref_t(new owner_msg_t(&mine)));
    fiber::post(self, tag("A"));
    fiber::post(self, fiber::msg_ref_t(new owner_msg_t(&other)));
    fiber::post(self, fiber::msg_ref_t(new owner_msg_t(&mine)));
    // Of the three owner messages, the two for `mine` go; the one for `other` stays behind A.
    dropped_owned = fiber::purge_messages<owner_msg_t>(self, &mine);
    left_owned = drain_mailbox(self);
  });
  EXPECT_EQ(dropped, 2u);
  EXPECT_EQ(left, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(dropped_owned, 2u);
  EXPECT_EQ(left_owned, (std::vector<std::string>{"A", "owner_msg_t"}));
}

TEST(fiber, deferred_messages_go_back_behind_what_is_left) {
  std::vector<std::string> after;
  run_in_fiber([&] {
    fiber::fiber_t* self = fiber::current();
    for (const char* t : {"A", "W", "B"}) fiber::post(self, tag(t));
    {
      fiber::deferred_messages_t deferred;
      // A comes first and is set aside, W ends the loop, and B is left unread. As the scope
      // closes, the destructor posts A behind B; they share no ordering source, or B would have to
      // follow A.
      for (fiber::msg_ref_t m = fiber::receive(true); tag_of(m) != "W"; m = fiber::receive(true))
        deferred.defer(m);
      EXPECT_EQ(deferred.count(), 1u);
    }
    after = drain_mailbox(self);
  });
  EXPECT_EQ(after, (std::vector<std::string>{"B", "A"}));
}

TEST(fiber, floating_point_control_state_does_not_leak_between_fibers) {
  ASSERT_EQ(std::fegetround(), FE_TONEAREST);
  fiber::scheduler_t s;
  fiber::test::hang_guard_t guard(s);
  int seen_by_other = -1, seen_after_resume = -1;
  fiber::fiber_ref_t setter = fiber::spawn(&s, [&] {
    std::fesetround(FE_UPWARD);
    // Mail for itself gives the scheduler a reason to resume this fiber, which has to see its own
    // FE_UPWARD again after the switch.
    fiber::post(fiber::current(), tag("later"));
    fiber::yield();  // the other fiber runs in the meantime
    seen_after_resume = std::fegetround();
    std::fesetround(FE_TONEAREST);
  });
  fiber::spawn(&s, [&] { seen_by_other = std::fegetround(); });
  EXPECT_EQ(s.run(), 0u);
  EXPECT_EQ(seen_by_other, FE_TONEAREST);
  EXPECT_EQ(seen_after_resume, FE_UPWARD);
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

class fiber_log_test : public base::test::log_fixture {};

TEST_F(fiber_log_test, lines_written_in_a_fiber_carry_its_id) {
  fiber::scheduler_t s;
  std::uint32_t id = 0;
  fiber::spawn(&s, [&] {
    id = fiber::current()->id();
    EXPECT_EQ(fiber::current_id(), id);
    base::logger_t("fiber_probe").info("inside");
  });
  EXPECT_EQ(s.run(), 0u);
  EXPECT_EQ(fiber::current_id(), 0u);
  base::logger_t("fiber_probe").info("outside");

  const std::string text = contents();
  const std::regex inside(" " + std::to_string(id) + " +fiber_probe - inside");
  // At least five blanks before the logger name: no id stands there.
  const std::regex outside("     +fiber_probe - outside");
  EXPECT_TRUE(std::regex_search(text, inside)) << text;
  EXPECT_TRUE(std::regex_search(text, outside)) << text;
}

TEST(fiber_death, fiber_operations_outside_a_fiber_end_the_process) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(fiber::receive(true), "outside a fiber");
  EXPECT_DEATH(fiber::yield(), "outside a fiber");
  EXPECT_DEATH(fiber::enable_quit(), "outside a fiber");
  // The constructor raises its own message rather than going through detail::outside_fiber(); both
  // contain the text looked for.
  EXPECT_DEATH(fiber::deferred_messages_t(), "outside a fiber");
  EXPECT_DEATH(fiber::sleep(1), "outside a fiber");
}

TEST(fiber_death, an_exception_leaving_a_body_ends_the_process) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Kinds 0 and 1 reach different catch clauses of run_body(); any other throws the quit
  // exception, which is fatal while quit_on_receive_ is unset.
  auto run_throwing = [](int kind) {
    fiber::scheduler_t s;
    fiber::spawn(&s, [kind] {
      if (kind == 0) throw base::exception_t("broken");
      if (kind == 1) throw std::runtime_error("foreign");
      throw fiber::quit_exception_t();  // without quit-on-receive
    });
    s.run();
    // A return from run() would end the child with status 0, which EXPECT_DEATH counts as a
    // failure.
    std::exit(0);  // not reached
  };
  EXPECT_DEATH(run_throwing(0), "exception: broken");
  EXPECT_DEATH(run_throwing(1), "foreign exception: foreign");
  EXPECT_DEATH(run_throwing(2), "unexpected quit exception");
}

TEST(fiber_death, a_fiber_that_yields_while_not_running_ends_the_process) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The scheduler never runs here, so no fiber is current and yield_misuse() stops at its first
  // test, before the state is looked at.
  EXPECT_DEATH(
      {
        fiber::scheduler_t s;
        fiber::fiber_ref_t f = fiber::spawn(&s, [] {});
        f->yield(false);  // not current
      },
      "not current");
}

}  // namespace
