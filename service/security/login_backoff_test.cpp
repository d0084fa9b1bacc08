#include "service/security/login_backoff.h"

#include <gtest/gtest.h>

#include <string>

#include "base/logging/log_test_util.h"

namespace app {
namespace {

// A clock the test moves by hand, in seconds.
struct hand_clock_t {
  double seconds = 0;
  login_backoff_t::clock_t clock() {
    return [this] { return static_cast<std::int64_t>(seconds * 1000000.0); };
  }
};

const backoff_peer_t peer_a = backoff_peer_t::of(1001, "");
const backoff_peer_t peer_b = backoff_peer_t::of(1002, "");

TEST(login_backoff, the_wait_runs_from_the_last_failure_in_whole_seconds) {
  hand_clock_t time;
  login_backoff_t list(time.clock());
  EXPECT_FALSE(list.is_blocked(peer_a));
  list.record(peer_a, false);
  time.seconds = 1.5;
  list.record(peer_a, false);
  struct case_t {
    double at;
    bool blocked;
    std::uint32_t left;
  };
  // Two failures: 10 s from 1.5 s; elapsed time is truncated (3.5 s counts as 3).
  for (const case_t& c : {case_t{5.0, true, 7}, case_t{11.4, true, 1}, case_t{11.6, false, 0},
                          case_t{40.0, false, 0}}) {
    time.seconds = c.at;
    EXPECT_EQ(list.is_blocked(peer_a), c.blocked) << c.at;
    EXPECT_EQ(list.remaining_seconds(peer_a), c.left) << c.at;
  }
  // A passed wait keeps the count: the next failure waits longer.
  list.record(peer_a, false);
  EXPECT_EQ(list.failures(peer_a), 3u);
  EXPECT_EQ(list.remaining_seconds(peer_a), 20u);
}

TEST(login_backoff, each_failure_waits_the_next_delay_and_a_day_from_the_seventh_on) {
  hand_clock_t time;
  login_backoff_t list(time.clock());
  const std::uint32_t expected[] = {1, 10, 20, 60, 300, 3600, 86400, 86400, 86400, 86400};
  for (std::uint32_t i = 0; i < std::size(expected); ++i) {
    time.seconds += 100000;
    list.record(peer_a, false);
    EXPECT_EQ(list.failures(peer_a), i + 1);
    EXPECT_EQ(list.remaining_seconds(peer_a), expected[i]) << "failure " << i + 1;
    time.seconds += expected[i] - 0.01;
    EXPECT_TRUE(list.is_blocked(peer_a)) << "failure " << i + 1;
    time.seconds += 0.02;
    EXPECT_FALSE(list.is_blocked(peer_a)) << "failure " << i + 1;
  }
}

TEST(login_backoff, a_success_forgets_the_peer_and_peers_are_counted_apart) {
  hand_clock_t time;
  login_backoff_t list(time.clock());
  const backoff_peer_t unverified_1 = backoff_peer_t::of(0, "192.0.2.7:5000");
  const backoff_peer_t unverified_2 = backoff_peer_t::of(0, "192.0.2.8:5000");
  for (int i = 0; i < 3; ++i) list.record(peer_a, false);
  list.record(peer_b, false);
  list.record(unverified_1, false);
  list.record(unverified_1, false);
  EXPECT_EQ(list.failures(peer_a), 3u);
  EXPECT_EQ(list.failures(peer_b), 1u);
  EXPECT_EQ(list.failures(unverified_1), 2u);
  EXPECT_EQ(list.failures(unverified_2), 0u);
  // A vouched id never takes an address's count, nor the other way.
  EXPECT_EQ(list.failures(backoff_peer_t::of(1001, "192.0.2.7:5000")), 3u);

  list.record(peer_a, true);
  EXPECT_EQ(list.failures(peer_a), 0u);
  EXPECT_FALSE(list.is_blocked(peer_a));
  EXPECT_EQ(list.failures(peer_b), 1u);
  list.record(peer_a, false);
  EXPECT_EQ(list.remaining_seconds(peer_a), 1u);
  // Forgetting a peer without an entry changes nothing.
  list.record(backoff_peer_t::of(4711, ""), true);
  EXPECT_EQ(list.size(), 3u);
}

TEST(login_backoff, only_the_failed_and_successful_outcomes_change_the_list) {
  for (std::uint32_t outcome = 0; outcome < 20; ++outcome) {
    hand_clock_t time;
    login_backoff_t list(time.clock());
    list.record(peer_a, false);
    list.record_outcome(peer_a, outcome);
    const bool failed = outcome == 2 || outcome == 6 || outcome == 7;
    const bool succeeded = outcome >= 8 && outcome <= 11;
    EXPECT_EQ(list.failures(peer_a), failed ? 2u : succeeded ? 0u : 1u) << outcome;
    list.record_outcome(peer_b, outcome);
    EXPECT_EQ(list.failures(peer_b), failed ? 1u : 0u) << outcome;
  }
}

TEST(login_backoff, a_flood_of_peers_stays_within_the_bound_and_keeps_the_long_waits) {
  hand_clock_t time;
  login_backoff_t list(time.clock(), 4);
  // One peer earns a day's wait.
  for (int i = 0; i < 7; ++i) list.record(peer_a, false);
  // A flood of one-failure peers, each a second apart: the expired ones go
  // first, oldest first.
  for (std::uint32_t id = 1; id <= 100; ++id) {
    time.seconds += 2;
    list.record(backoff_peer_t::of(50000 + id, ""), false);
    EXPECT_LE(list.size(), 4u);
  }
  EXPECT_EQ(list.size(), 4u);
  EXPECT_TRUE(list.is_blocked(peer_a));
  EXPECT_EQ(list.failures(backoff_peer_t::of(50100, "")), 1u);
  EXPECT_EQ(list.failures(backoff_peer_t::of(50099, "")), 1u);
  EXPECT_EQ(list.failures(backoff_peer_t::of(50098, "")), 1u);
  EXPECT_EQ(list.failures(backoff_peer_t::of(50097, "")), 0u);
}

class login_backoff_log : public base::test::log_fixture {};

TEST_F(login_backoff_log, a_refusal_logs_the_wait_and_the_whole_seconds_left) {
  hand_clock_t time;
  login_backoff_t list(time.clock());
  list.record(peer_a, false);
  time.seconds = 0.5;
  EXPECT_TRUE(list.is_blocked(peer_a));
  const std::string log = contents();
  EXPECT_NE(log.find("1001 failed 1 logins: waits 1 s, 1 s left"), std::string::npos) << log;
}

}  // namespace
}  // namespace app
