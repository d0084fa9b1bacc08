#include "fiber/wait.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fiber/core_msgs.h"
#include "fiber/scheduler.h"
#include "fiber/test_helpers.h"

namespace {

using fiber::test::tag_of;

// A message of an object whose messages must stay in order (as a stream's).
class sourced_msg_t : public fiber::message_t<sourced_msg_t, fiber::test::tag_msg_t> {
 public:
  static constexpr const char msg_name[] = "sourced_msg_t";
  sourced_msg_t(const void* from, std::string text) : message_t(std::move(text)), source(from) {}
  const void* ordering_source() const override { return source; }
  const void* source;
};

const int source_a = 0;
const int source_b = 0;

fiber::msg_ref_t from(const void* source, const char* text) {
  return fiber::msg_ref_t(new sourced_msg_t(source, text));
}

using fiber::test::run_in_fiber;

TEST(fiber_wait, set_aside_messages_keep_their_order_within_each_source) {
  struct case_t {
    const char* name;
    std::vector<fiber::msg_ref_t> (*queued)();
    std::vector<std::string> after;
  } cases[] = {
      // Plain messages that came in meanwhile stay ahead of the set-aside ones.
      {"no ordered source",
       [] {
         return std::vector<fiber::msg_ref_t>{fiber::test::tag("x1"), fiber::test::tag("end"),
                                              fiber::test::tag("y1")};
       },
       {"y1", "x1"}},
      // a2 came after a1 was set aside: it must not overtake it.
      {"newer messages of a set-aside source follow it",
       [] {
         return std::vector<fiber::msg_ref_t>{from(&source_a, "a1"),   fiber::test::tag("x1"),
                                              fiber::test::tag("end"), from(&source_b, "b1"),
                                              from(&source_a, "a2"),   fiber::test::tag("y1")};
       },
       {"b1", "y1", "a1", "x1", "a2"}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> after;
    fiber::wait_end_t end = fiber::wait_end_t::quit;
    run_in_fiber([&] {
      fiber::fiber_t* self = fiber::current();
      for (const fiber::msg_ref_t& msg : c.queued()) fiber::post(self, msg);
      end = fiber::wait_for([](const fiber::msg_ref_t& msg) {
        return tag_of(msg) == "end" ? fiber::step_t::done : fiber::step_t::set_aside;
      });
      after = fiber::test::drain_mailbox(self);
    });
    EXPECT_EQ(end, fiber::wait_end_t::done);
    EXPECT_EQ(after, c.after);
  }
}

TEST(fiber_wait, ends_on_done_timeout_or_quit_and_drops_only_what_it_handled) {
  struct case_t {
    const char* name;
    bool quit_ends_wait;
    bool quit;
    bool start_timer;
    fiber::wait_end_t expected;
    std::vector<std::string> left;
  } cases[] = {
      {"done", true, false, false, fiber::wait_end_t::done, {"keep"}},
      {"timer", true, false, true, fiber::wait_end_t::timeout, {"keep"}},
      {"quit", true, true, false, fiber::wait_end_t::quit, {"keep"}},
      // The test sees the quit and sets it aside: the fiber still hears of it.
      {"quit seen by the test",
       false,
       true,
       false,
       fiber::wait_end_t::done,
       {"keep", "quit_msg_t"}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    fiber::wait_end_t end = fiber::wait_end_t::done;
    std::vector<std::string> left;
    int handled = 0;
    run_in_fiber([&] {
      fiber::fiber_t* self = fiber::current();
      fiber::timer_t timer;
      fiber::post(self, fiber::test::tag("keep"));
      fiber::post(self, fiber::test::tag("count"));
      if (c.quit) fiber::post(self, fiber::msg_ref_t(new fiber::quit_msg_t));
      if (c.start_timer) timer.start(1);
      if (!c.quit && !c.start_timer) fiber::post(self, fiber::test::tag("end"));
      if (!c.quit_ends_wait) fiber::post(self, fiber::test::tag("end"));
      end = fiber::wait_for(
          [&](const fiber::msg_ref_t& msg) {
            const std::string t = tag_of(msg);
            if (t == "end") return fiber::step_t::done;
            if (t == "count") {
              ++handled;
              return fiber::step_t::handled;
            }
            return fiber::step_t::set_aside;
          },
          &timer, c.quit_ends_wait);
      left = fiber::test::drain_mailbox(self);
    });
    EXPECT_EQ(end, c.expected);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(left, c.left);
  }
}

// A wait run from inside another wait's test (a step that asks and waits
// for its own answer): a quit ending the inner wait ends the outer one too,
// instead of leaving it on a timer a scheduler shutting down never fires.
TEST(fiber_wait, a_quit_ending_a_nested_wait_ends_the_wait_around_it) {
  struct case_t {
    const char* name;
    bool quit_inside;
    fiber::wait_end_t inner;
    fiber::wait_end_t outer;
    std::vector<std::string> left;
  } cases[] = {
      {"quit inside", true, fiber::wait_end_t::quit, fiber::wait_end_t::quit, {"keep"}},
      {"inner answered", false, fiber::wait_end_t::done, fiber::wait_end_t::done, {"keep"}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    fiber::wait_end_t inner = fiber::wait_end_t::timeout;
    fiber::wait_end_t outer = fiber::wait_end_t::timeout;
    std::vector<std::string> left;
    run_in_fiber([&] {
      fiber::fiber_t* self = fiber::current();
      fiber::timer_t outer_timer;
      outer_timer.start(5000);
      fiber::post(self, fiber::test::tag("keep"));
      fiber::post(self, fiber::test::tag("step"));
      outer = fiber::wait_for(
          [&](const fiber::msg_ref_t& msg) {
            const std::string t = tag_of(msg);
            if (t == "end") return fiber::step_t::done;
            if (t != "step") return fiber::step_t::set_aside;
            if (c.quit_inside) {
              fiber::post(self, fiber::msg_ref_t(new fiber::quit_msg_t));
            } else {
              fiber::post(self, fiber::test::tag("answer"));
              fiber::post(self, fiber::test::tag("end"));
            }
            fiber::timer_t inner_timer;
            inner_timer.start(5000);
            inner = fiber::wait_for(
                [](const fiber::msg_ref_t& m) {
                  return tag_of(m) == "answer" ? fiber::step_t::done : fiber::step_t::set_aside;
                },
                &inner_timer);
            return fiber::step_t::handled;
          },
          &outer_timer);
      left = fiber::test::drain_mailbox(self);
    });
    EXPECT_EQ(inner, c.inner);
    EXPECT_EQ(outer, c.outer);
    EXPECT_EQ(left, c.left);
  }
}

}  // namespace
