#include "fiber/msg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fiber/core_msgs.h"
#include "fiber/message_queue.h"
#include "fiber/test_helpers.h"

namespace {

// A small hierarchy of our own: base_a <- derived_a, and an unrelated sibling.
class base_a_msg_t : public fiber::message_t<base_a_msg_t> {
 public:
  static constexpr const char msg_name[] = "base_a_msg_t";
};
class derived_a_msg_t : public fiber::message_t<derived_a_msg_t, base_a_msg_t> {
 public:
  static constexpr const char msg_name[] = "derived_a_msg_t";
};
class sibling_msg_t : public fiber::message_t<sibling_msg_t> {
 public:
  [[maybe_unused]] static constexpr const char msg_name[] = "sibling_msg_t";
};
// A class that does not override name.
class nameless_msg_t : public fiber::msg_t {};

struct blob_t : base::acquirable_t {
  explicit blob_t(int v) : value(v) {}
  int value;
};

// Owner first, then a counted payload, as the network messages carry them.
class payload_msg_t : public fiber::message_t<payload_msg_t> {
 public:
  static constexpr const char msg_name[] = "payload_msg_t";
  using payload_ref_t = base::auto_acquire_t<blob_t>;
  payload_msg_t(const void* o, blob_t* b) : owner(o), payload(b) {}
  FIBER_MSG_FIELDS(owner, payload)
  const void* owner;
  payload_ref_t payload;
};

// Owner only.
class owned_msg_t : public fiber::message_t<owned_msg_t> {
 public:
  static constexpr const char msg_name[] = "owned_msg_t";
  using payload_ref_t = base::auto_acquire_t<blob_t>;
  explicit owned_msg_t(const void* o) : owner(o) {}
  FIBER_MSG_FIELDS(owner)
  const void* owner;
};

class no_payload_msg_t : public fiber::message_t<no_payload_msg_t> {
 public:
  static constexpr const char msg_name[] = "no_payload_msg_t";
  using payload_ref_t = base::auto_acquire_t<blob_t>;
};

TEST(fiber_msg_death, type_ids_start_at_1_and_follow_first_use) {
  // A fresh process: nothing has asked for a type id yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::uint32_t first = sibling_msg_t::type_id();
        const std::uint32_t second = fiber::msg_t::type_id();
        const std::uint32_t again = sibling_msg_t::type_id();
        const std::uint32_t next = fiber::next_message_type_id();
        std::exit(first == 1 && second == 2 && again == 1 && next == 3 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(fiber_msg, type_ids_are_stable_and_distinct) {
  const std::uint32_t a = base_a_msg_t::type_id();
  const std::uint32_t d = derived_a_msg_t::type_id();
  EXPECT_NE(a, d);
  EXPECT_EQ(base_a_msg_t::type_id(), a);
  const std::uint32_t fresh = fiber::next_message_type_id();
  EXPECT_EQ(fiber::next_message_type_id(), fresh + 1);
}

TEST(fiber_msg, is_a_follows_the_base_chain_only) {
  derived_a_msg_t derived;
  base_a_msg_t base;
  fiber::quit_info_msg_t quit_info;
  struct case_t {
    const fiber::msg_t* msg;
    std::uint32_t id;
    bool expected;
    const char* what;
  } cases[] = {
      {&derived, derived_a_msg_t::type_id(), true, "own class"},
      {&derived, base_a_msg_t::type_id(), true, "base class"},
      {&derived, fiber::msg_t::type_id(), true, "root"},
      {&derived, sibling_msg_t::type_id(), false, "sibling"},
      {&base, derived_a_msg_t::type_id(), false, "base is not its derived"},
      {&base, fiber::msg_t::type_id(), true, "base to root"},
      {&quit_info, fiber::fiber_event_msg_t::type_id(), true, "quit_info through its base"},
      {&quit_info, fiber::quit_msg_t::type_id(), false, "quit_info is not quit"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.msg->is_a(c.id), c.expected) << c.what;
}

TEST(fiber_msg, names_for_log_lines) {
  EXPECT_EQ(fiber::msg_t::name_of(fiber::msg_ref_t()), base::string_t("[null]"));
  EXPECT_EQ(fiber::msg_t::name_of(fiber::msg_ref_t(new nameless_msg_t)),
            base::string_t("[unknown]"));
  const struct {
    fiber::msg_t* msg;
    const char* name;
  } cases[] = {
      {new fiber::quit_msg_t, "quit_msg_t"},
      {new fiber::quit_done_msg_t, "quit_done_msg_t"},
      {new fiber::quit_info_msg_t, "quit_info_msg_t"},
      {new fiber::timer_msg_t(4), "timer_msg_t"},
      {new derived_a_msg_t, "derived_a_msg_t"},
  };
  for (const auto& c : cases) EXPECT_EQ(fiber::msg_t::name_of(fiber::msg_ref_t(c.msg)), c.name);
}

TEST(fiber_msg, fields_are_numbered_from_zero) {
  int owner = 0;
  payload_msg_t payload(&owner, new blob_t(5));
  owned_msg_t owned(&owner);
  no_payload_msg_t none;
  fiber::timer_msg_t timer(77);

  EXPECT_EQ(payload.field(0), static_cast<void*>(&payload.owner));
  EXPECT_EQ(payload.field(1), static_cast<void*>(&payload.payload));
  EXPECT_EQ(payload.field(2), nullptr);
  EXPECT_EQ(owned.field(1), nullptr);
  EXPECT_EQ(none.field(0), nullptr);
  ASSERT_NE(timer.field(0), nullptr);
  EXPECT_EQ(*static_cast<std::uint32_t*>(timer.field(0)), 77u);
}

TEST(fiber_msg, cast_and_match_by_class_and_owner) {
  int owner = 0, other = 0;
  fiber::msg_ref_t payload(new payload_msg_t(&owner, new blob_t(1)));
  fiber::msg_ref_t none(new no_payload_msg_t);

  EXPECT_EQ(fiber::msg_cast<payload_msg_t>(payload), payload.get());
  EXPECT_EQ(fiber::msg_cast<owned_msg_t>(payload), nullptr);
  EXPECT_EQ(fiber::msg_cast<payload_msg_t>(fiber::msg_ref_t()), nullptr);
  EXPECT_EQ(fiber::msg_cast<fiber::msg_t>(payload), payload.get());

  EXPECT_EQ(fiber::msg_match<payload_msg_t>(&owner, payload), payload.get());
  EXPECT_EQ(fiber::msg_match<payload_msg_t>(&other, payload), nullptr);
  EXPECT_EQ(fiber::msg_match<owned_msg_t>(&owner, payload), nullptr);
  // No member 0: never matches, whatever the owner.
  EXPECT_EQ(fiber::msg_match<no_payload_msg_t>(nullptr, none), nullptr);
  // A cast does not touch the count.
  EXPECT_EQ(payload->ref_count(), 1u);
}

TEST(fiber_msg, take_payload_copies_member_1_for_the_owner_only) {
  int owner = 0, other = 0;
  blob_t* blob = new blob_t(42);
  fiber::msg_ref_t msg(new payload_msg_t(&owner, blob));

  {
    payload_msg_t::payload_ref_t taken = fiber::msg_take_payload<payload_msg_t>(&owner, msg);
    ASSERT_EQ(taken.get(), blob);
    EXPECT_EQ(blob->ref_count(), 2u);  // a copy: the message keeps its own
  }
  EXPECT_EQ(blob->ref_count(), 1u);

  EXPECT_FALSE(fiber::msg_take_payload<payload_msg_t>(&other, msg));
  EXPECT_EQ(static_cast<payload_msg_t*>(msg.get())->payload.get(), blob);
  EXPECT_FALSE(fiber::msg_take_payload<payload_msg_t>(&owner, fiber::msg_ref_t()));
  EXPECT_FALSE(
      fiber::msg_take_payload<owned_msg_t>(&owner, fiber::msg_ref_t(new owned_msg_t(&owner))));
  EXPECT_FALSE(
      fiber::msg_take_payload<no_payload_msg_t>(nullptr, fiber::msg_ref_t(new no_payload_msg_t)));
}

// --- message queue -------------------------------------------------------

using fiber::test::tag;

std::vector<std::string> drain(fiber::message_queue_t& queue) {
  std::vector<std::string> out;
  for (fiber::msg_ref_t m = queue.pop(); m; m = queue.pop()) out.push_back(fiber::test::tag_of(m));
  return out;
}

TEST(fiber_message_queue, fifo_with_links_cleared_on_the_way_out) {
  fiber::message_queue_t queue;
  EXPECT_FALSE(queue.pop());
  fiber::msg_ref_t a = tag("a");
  queue.push(a);
  queue.push(tag("b"));
  queue.push(fiber::msg_ref_t());  // ignored
  EXPECT_EQ(queue.count(), 2u);
  EXPECT_EQ(a->ref_count(), 2u);

  fiber::msg_ref_t first = queue.pop();
  EXPECT_EQ(first.get(), a.get());
  EXPECT_FALSE(first->next);
  queue.push(tag("c"));
  EXPECT_EQ(drain(queue), (std::vector<std::string>{"b", "c"}));
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(queue.head(), nullptr);
  // Usable again after running empty.
  queue.push(tag("d"));
  EXPECT_EQ(drain(queue), (std::vector<std::string>{"d"}));
}

TEST(fiber_message_queue, chain_goes_in_front) {
  struct case_t {
    std::vector<std::string> queued;
    std::vector<std::string> expected;
  } cases[] = {
      {{"q1", "q2"}, {"c1", "c2", "c3", "q1", "q2"}},
      {{}, {"c1", "c2", "c3"}},
  };
  for (const auto& c : cases) {
    fiber::message_queue_t queue;
    for (const auto& t : c.queued) queue.push(tag(t.c_str()));
    fiber::msg_ref_t c1 = tag("c1"), c2 = tag("c2"), c3 = tag("c3");
    c1->next = c2;
    c2->next = c3;
    queue.push_front_chain(c1);
    EXPECT_EQ(queue.count(), c.expected.size());
    queue.push(tag("tail"));  // the tail is right after an empty start too
    auto got = drain(queue);
    auto expected = c.expected;
    expected.push_back("tail");
    EXPECT_EQ(got, expected);
  }
}

// The queue keeps one count of each message it links, whichever way it came
// in, and lets go of it exactly once: to the caller of pop, or on clear.
TEST(fiber_message_queue, holds_one_count_per_linked_message) {
  fiber::msg_ref_t a = tag("a"), c1 = tag("c1"), c2 = tag("c2");
  {
    fiber::message_queue_t queue;
    queue.push(a);
    c1->next = c2;
    queue.push_front_chain(c1);
    // The chain's own link is gone; the queue links c1, c2, a.
    EXPECT_FALSE(c1->next);
    EXPECT_EQ(c1->queue_next(), c2.get());
    EXPECT_EQ(c2->queue_next(), a.get());
    for (const fiber::msg_ref_t* held : {&a, &c1, &c2}) EXPECT_EQ((*held)->ref_count(), 2u);

    fiber::msg_ref_t first = queue.pop();
    EXPECT_EQ(first.get(), c1.get());
    EXPECT_EQ(c1->ref_count(), 2u);  // ours and the popped holder's
    EXPECT_EQ(c1->queue_next(), nullptr);
    first.reset();
    EXPECT_EQ(c1->ref_count(), 1u);

    // A message pushed with a chain behind it goes in alone.
    fiber::msg_ref_t lone = tag("lone");
    lone->next = tag("dropped");
    queue.push(lone);
    EXPECT_FALSE(lone->next);
    EXPECT_EQ(queue.count(), 3u);
    queue.clear();
    EXPECT_EQ(lone->ref_count(), 1u);
  }
  for (const fiber::msg_ref_t* held : {&a, &c1, &c2}) EXPECT_EQ((*held)->ref_count(), 1u);
  {
    fiber::message_queue_t queue;
    queue.push(a);
    queue.push(c2);
  }  // the destructor lets go too
  EXPECT_EQ(a->ref_count(), 1u);
  EXPECT_EQ(c2->ref_count(), 1u);
}

TEST(fiber_message_queue, clearing_a_long_queue_does_not_recurse) {
  fiber::message_queue_t queue;
  for (int i = 0; i < 100000; ++i) queue.push(fiber::msg_ref_t(new fiber::quit_msg_t));
  queue.clear();
  EXPECT_EQ(queue.count(), 0u);
}

TEST(fiber_msg, releasing_a_long_abandoned_chain_does_not_recurse) {
  // Linked through `next` with no queue around it: the head's release must
  // not walk the chain on the stack (several hundred thousand frames would overflow it).
  fiber::msg_ref_t head(new fiber::quit_msg_t);
  fiber::msg_t* last = head.get();
  for (int i = 0; i < 300000; ++i) {
    fiber::msg_ref_t link(new fiber::quit_msg_t);
    last->next = link;
    last = link.get();
  }
  fiber::msg_ref_t kept = last->next = fiber::msg_ref_t(new fiber::quit_msg_t);
  head.reset();
  // A message someone else still holds survives, with its own chain intact.
  EXPECT_EQ(kept->ref_count(), 1u);
}

}  // namespace
