#include "fiber/message_queue.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fiber/deferred_messages.h"
#include "fiber/fiber.h"
#include "fiber/scheduler.h"
#include "fiber/test_helpers.h"

namespace {

using fiber::test::tag;
using fiber::test::tag_of;

std::vector<std::string> drain(fiber::message_queue_t& queue) {
  std::vector<std::string> out;
  for (fiber::msg_ref_t msg = queue.pop(); msg; msg = queue.pop()) out.push_back(tag_of(msg));
  return out;
}

TEST(message_queue, a_message_taken_out_of_one_queue_joins_another_and_both_stay_whole) {
  fiber::message_queue_t first;
  fiber::message_queue_t second;
  const fiber::msg_ref_t moving = tag("b");
  first.push(tag("a"));
  first.push(moving);
  first.push(tag("c"));
  second.push(tag("x"));

  // Out of the middle by popping up to it, as a wait that sets messages aside does.
  fiber::message_queue_t aside;
  aside.push(first.pop());
  EXPECT_TRUE(moving->is_queued());
  const fiber::msg_ref_t taken = first.pop();
  EXPECT_EQ(taken.get(), moving.get());
  EXPECT_FALSE(moving->is_queued());
  second.push(taken);
  first.push_front_chain(aside.pop());

  EXPECT_EQ(drain(first), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(drain(second), (std::vector<std::string>{"x", "b"}));
  EXPECT_FALSE(moving->is_queued());
}

// Each case links one message into a second queue while the first still
// holds it; without the check the first queue would lose "c".
TEST(message_queue_death, linking_a_message_that_is_still_queued_ends_the_process) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct case_t {
    const char* name;
    std::function<void()> run;
  };
  const case_t cases[] = {
      {"push into a second queue",
       [] {
         fiber::message_queue_t first, second;
         const fiber::msg_ref_t shared = tag("b");
         first.push(tag("a"));
         first.push(shared);
         first.push(tag("c"));
         second.push(shared);
       }},
      {"push into the same queue again",
       [] {
         fiber::message_queue_t queue;
         const fiber::msg_ref_t shared = tag("b");
         queue.push(shared);
         queue.push(tag("c"));
         queue.push(shared);
       }},
      {"a chain in front that holds a queued message",
       [] {
         fiber::message_queue_t first, second;
         const fiber::msg_ref_t shared = tag("b");
         first.push(shared);
         first.push(tag("c"));
         const fiber::msg_ref_t chain = tag("x");
         chain->next = shared;
         second.push_front_chain(chain);
       }},
      {"post to two fibers, as two listeners of one event would",
       [] {
         fiber::scheduler_t scheduler;
         fiber::spawn(
             &scheduler,
             [&scheduler] {
               const fiber::fiber_ref_t other = fiber::spawn(
                   &scheduler, [] { fiber::receive(true); }, "other");
               const fiber::msg_ref_t shared = tag("b");
               fiber::post(fiber::current(), shared);
               fiber::post(other.get(), shared);
             },
             "poster");
         scheduler.run();
       }},
      {"post while a wait has set it aside",
       [] {
         fiber::scheduler_t scheduler;
         fiber::spawn(
             &scheduler,
             [] {
               fiber::deferred_messages_t aside;
               const fiber::msg_ref_t shared = tag("b");
               aside.defer(shared);
               aside.defer(tag("c"));
               fiber::post(fiber::current(), shared);
             },
             "waiter");
         scheduler.run();
       }},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(c.run(), "message tag_msg_t posted while it is still queued elsewhere");
  }
}

}  // namespace
