/*
 * Tests the watch list alone, single passes over it, and the whole watcher fiber on a clock moved
 * by hand. A fake relay stands in for the connection and records lookups and wake requests, so the
 * tests can compare who was asked and when. No real time has to pass, since the times come from
 * the manual clock.
 */
#include "service/handler/peer_watch.h"

#include <gtest/gtest.h>

#include <vector>

#include "fiber/core_msgs.h"
#include "fiber/scheduler.h"
#include "fiber/test_helpers.h"

namespace app {
namespace {

// Answers every lookup with the flags of its peer and records the requests
// with the clock's time.
class fake_relay_t : public i_peer_relay_t {
 public:
  // The clock is needed just for lookup times; without one each lookup is recorded at 0 ms.
  explicit fake_relay_t(fiber::manual_time_source_t* clock = nullptr) : clock_(clock) {}
  result_t request_peer_info(const tqnet::net_address_t& address, tqnet::peer_info_t& peer,
                             const base::auto_blob_t&) override {
    // Recorded before the failure check, so failed lookups count as well.
    lookups.push_back({address.client_id(), clock_ ? clock_->elapsed_us() / 1000 : 0});
    if (fail) return result_t::from_category_code(1, 16);
    peer.client_id = address.client_id();
    peer.flags = flags;
    return result_t::from_result_code(1);
  }
  result_t request_wake(std::uint32_t client_id) override {
    wakes.push_back(client_id);
    return result_t::from_result_code(1);
  }

  struct lookup_t {
    std::uint32_t client_id;
    std::int64_t at_ms;
  };
  std::vector<lookup_t> lookups;
  std::vector<std::uint32_t> wakes;
  // Online by default, so a test that leaves the flags alone causes no wake requests.
  std::uint32_t flags = 0x01;
  bool fail = false;

 private:
  fiber::manual_time_source_t* clock_;
};

TEST(peer_watch, repeats_count_up_and_removals_count_down_per_client_and_mode) {
  peer_watch_list_t list;
  list.add(7, 0, {});
  list.add(7, 0, {});
  list.add(7, 1, {});
  // Three adds make two entries: (7, 0) with count 2 and (7, 1) with count 1.
  ASSERT_EQ(list.entries().size(), 2u);
  EXPECT_EQ(list.entries()[0].count, 2u);
  list.remove(7, 0);
  ASSERT_EQ(list.entries().size(), 2u);
  EXPECT_EQ(list.entries()[0].count, 1u);
  list.remove(7, 0);
  list.remove(9, 0);  // nothing to remove
  ASSERT_EQ(list.entries().size(), 1u);
  EXPECT_EQ(list.entries()[0].mode, 1u);
  list.remove(7, 1);
  EXPECT_TRUE(list.empty());
}

TEST(peer_watch, a_wake_watch_wakes_while_the_peer_can_be_woken_and_is_used_up_otherwise) {
  struct case_t {
    std::uint32_t flags;
    bool fail;
    std::size_t wakes_per_pass;
    bool kept;
  };
  // In order: can be woken and is offline; can be woken but is already online; offline with no way
  // to wake it; and a lookup that fails although its flags would allow a wake. Only the first
  // sends a request and keeps the watch.
  const case_t cases[] = {{0x10, false, 1, true},
                          {0x11, false, 0, false},
                          {0x00, false, 0, false},
                          {0x10, true, 0, false}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.flags);
    peer_watch_list_t list;
    list.add(5, 1, {});
    // Added twice so that using up shows as a count: 2 falls to 1 in the first pass, and the
    // second pass removes the entry.
    list.add(5, 1, {});
    fake_relay_t relay;
    relay.flags = c.flags;
    relay.fail = c.fail;
    int answers = 0;
    const bool stop = false;
    run_watch_pass(
        list, relay,
        [&](const result_t&, const tqnet::peer_info_t&, const tqnet::net_address_t&) { ++answers; },
        stop);
    // A failed lookup never reaches the sink, though it still uses up a count of the wake watch.
    EXPECT_EQ(answers, c.fail ? 0 : 1);
    EXPECT_EQ(relay.wakes.size(), c.wakes_per_pass);
    ASSERT_EQ(list.entries().size(), 1u);
    EXPECT_EQ(list.entries()[0].count, c.kept ? 2u : 1u);
    run_watch_pass(
        list, relay, [](const result_t&, const tqnet::peer_info_t&, const tqnet::net_address_t&) {},
        stop);
    EXPECT_EQ(list.empty(), !c.kept);
  }
}

TEST(peer_watch, the_watcher_asks_one_second_after_its_start_then_five_seconds_after_each_pass) {
  fiber::test::manual_scheduler_t m;
  fiber::test::hang_guard_t guard(m.scheduler);
  peer_watch_list_t list;
  list.add(42, 0, {});
  fake_relay_t relay(&m.clock);
  std::vector<std::uint32_t> answered;
  bool stop = false;
  base::logger_t log("peer_watch_test");
  fiber::fiber_ref_t watcher = fiber::spawn(&m.scheduler, [&] {
    run_peer_watcher(
        list, relay,
        [&](const result_t&, const tqnet::peer_info_t& peer, const tqnet::net_address_t&) {
          answered.push_back(peer.client_id);
        },
        stop, log);
  });
  fiber::spawn(&m.scheduler, [&] {
    // 200 steps of 100 ms cover 20 s of manual time. The third lookup is due at 11 s, after about
    // 110 steps, so the bound matters only if the watcher stops asking.
    for (int i = 0; i < 200 && relay.lookups.size() < 3; ++i) {
      m.clock.advance_ms(100);
      // Gives the watcher a chance to run before the clock moves on; otherwise a lookup would be
      // recorded later than it was due.
      fiber::sleep(0);
      fiber::sleep(0);
    }
    // Set before the quit is posted, the order run_peer_watcher asks of its owner.
    stop = true;
    fiber::post(watcher.get(), fiber::msg_ref_t(new fiber::quit_msg_t()));
    watcher->join();
  });
  EXPECT_EQ(m.scheduler.run(), 0u);
  ASSERT_EQ(relay.lookups.size(), 3u);
  // The fake relay answers without moving the clock, so a pass takes 0 ms and the times are 1000,
  // 1000 + 5000 and 6000 + 5000.
  EXPECT_EQ(relay.lookups[0].at_ms, 1000);
  EXPECT_EQ(relay.lookups[1].at_ms, 6000);
  EXPECT_EQ(relay.lookups[2].at_ms, 11000);
  EXPECT_EQ(answered, (std::vector<std::uint32_t>{42, 42, 42}));
}

}  // namespace
}  // namespace app
