/*
 * Drives the timer list directly with empty fiber references, so no scheduler or clock takes part:
 * each test supplies the due times and the current time itself. Fixed cases check ids, reports of
 * a new head and cancellation. The last test applies pseudo-random adds, cancels and pops to the
 * list and to a plain vector model, and compares the two after each operation.
 */
#include "fiber/timer_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Pops until the earliest timer left is due after `now`, so the ids come out in firing order and
// later timers stay in the list.
std::vector<std::uint32_t> fire_all(fiber::timer_list_t& list, std::uint64_t now) {
  std::vector<std::uint32_t> ids;
  std::uint32_t id;
  fiber::fiber_ref_t fiber;
  while (list.pop_due(now, id, fiber)) ids.push_back(id);
  return ids;
}

TEST(fiber_timer_list, ids_count_up_from_1_and_skip_0_on_wrap) {
  fiber::timer_list_t list;
  bool head = false;
  EXPECT_EQ(list.add(10, fiber::fiber_ref_t(), head), 1u);
  EXPECT_EQ(list.add(10, fiber::fiber_ref_t(), head), 2u);
  // The next add() takes 0xFFFFFFFF and its increment wraps the counter to 0, which the add()
  // after that turns into 1.
  list.set_next_id(0xFFFFFFFF);
  EXPECT_EQ(list.add(10, fiber::fiber_ref_t(), head), 0xFFFFFFFFu);
  EXPECT_EQ(list.add(10, fiber::fiber_ref_t(), head), 1u);
  list.set_next_id(0);
  EXPECT_EQ(list.add(10, fiber::fiber_ref_t(), head), 1u);
}

TEST(fiber_timer_list, stays_sorted_and_reports_head_changes) {
  fiber::timer_list_t list;
  // The due times grow into 50; 30 50; 30 40 50; 30 30 40 50; then 100 is appended and 10 goes in
  // front. The second 30 is not earlier than the head, so it does not become the head.
  struct step_t {
    std::uint64_t due;
    bool becomes_head;
  } steps[] = {{50, true}, {30, true}, {40, false}, {30, false}, {100, false}, {10, true}};
  std::vector<std::uint32_t> ids;
  for (const auto& step : steps) {
    // Starts as the opposite of the expected answer, so an add() that left the flag unwritten
    // would fail.
    bool head = !step.becomes_head;
    ids.push_back(list.add(step.due, fiber::fiber_ref_t(), head));
    EXPECT_EQ(head, step.becomes_head) << step.due;
  }
  EXPECT_EQ(list.head_due_ms(), 10u);
  EXPECT_EQ(list.count(), 6u);

  EXPECT_EQ(fire_all(list, 9), (std::vector<std::uint32_t>{}));
  // Due at 30: the first 30 was the head when the second came.
  EXPECT_EQ(fire_all(list, 40), (std::vector<std::uint32_t>{ids[5], ids[1], ids[3], ids[2]}));
  EXPECT_EQ(fire_all(list, 1000), (std::vector<std::uint32_t>{ids[0], ids[4]}));
  EXPECT_TRUE(list.empty());
}

TEST(fiber_timer_list, cancel_removes_only_pending_timers) {
  fiber::timer_list_t list;
  bool head = false;
  const std::uint32_t a = list.add(10, fiber::fiber_ref_t(), head);
  const std::uint32_t b = list.add(20, fiber::fiber_ref_t(), head);
  const std::uint32_t c = list.add(30, fiber::fiber_ref_t(), head);

  // Starts true, so the first cancel has to clear it.
  bool changed = true;
  EXPECT_TRUE(list.cancel(b, changed));
  EXPECT_FALSE(changed);  // not the head
  EXPECT_TRUE(list.cancel(a, changed));
  EXPECT_TRUE(changed);  // c is the head now
  EXPECT_FALSE(list.cancel(a, changed));
  EXPECT_FALSE(list.cancel(999, changed));
  EXPECT_TRUE(list.cancel(c, changed));
  EXPECT_FALSE(changed);  // nothing follows the last one
  EXPECT_TRUE(list.empty());
}

// The plain algorithm: walk from the head, insert before the first entry
// after the head that is due no earlier.
struct reference_list_t {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> entries;
  void add(std::uint64_t due, std::uint32_t id) {
    if (entries.empty() || due < entries.front().first) {
      entries.insert(entries.begin(), {due, id});
      return;
    }
    // Starting at 1 keeps a head with the same due time first. Adding 30 to {30, 40} puts it
    // second, and a third 30 goes between those two.
    std::size_t at = 1;
    while (at < entries.size() && entries[at].first < due) ++at;
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), {due, id});
  }
};

TEST(fiber_timer_list, shortcuts_keep_the_order_of_the_plain_walk) {
  // The fixed seed makes a failing round and op come up again on the next run.
  std::uint32_t seed = 12345;
  auto next = [&seed](std::uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
  };
  for (int round = 0; round < 200; ++round) {
    fiber::timer_list_t list;
    reference_list_t reference;
    std::uint64_t now = 0;
    for (int op = 0; op < 60; ++op) {
      // Of the ten kinds, 0 to 5 add, 6 and 7 cancel, and 8 and 9 pop. A cancel with nothing
      // pending becomes a pop, which also keeps next() from dividing by 0.
      const std::uint32_t kind = next(10);
      if (kind < 6) {
        // Mostly ascending with many equal due times, sometimes earlier.
        const std::uint64_t due = now + (kind < 4 ? next(3) + op / 4 : next(5));
        bool head = false;
        // The inner add() runs first and its id goes into the model, so both sides know the timer
        // by the same id.
        reference.add(due, list.add(due, fiber::fiber_ref_t(), head));
      } else if (kind < 8 && !reference.entries.empty()) {
        const std::size_t victim = next(static_cast<std::uint32_t>(reference.entries.size()));
        bool changed = false;
        ASSERT_TRUE(list.cancel(reference.entries[victim].second, changed));
        reference.entries.erase(reference.entries.begin() + static_cast<std::ptrdiff_t>(victim));
      } else {
        now += next(3);
        std::uint32_t id;
        fiber::fiber_ref_t fiber;
        while (list.pop_due(now, id, fiber)) {
          ASSERT_FALSE(reference.entries.empty());
          EXPECT_EQ(id, reference.entries.front().second);
          reference.entries.erase(reference.entries.begin());
        }
      }
      std::vector<std::pair<std::uint64_t, std::uint32_t>> got;
      list.for_each([&got](std::uint64_t due, std::uint32_t id) { got.emplace_back(due, id); });
      // Ids are compared along with due times, so a wrong order among equal due times shows up
      // too.
      ASSERT_EQ(got, reference.entries) << "round " << round << " op " << op;
      ASSERT_EQ(list.count(), reference.entries.size());
    }
  }
}

}  // namespace
