#include "service/host/outgoing_wake.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app {
namespace {

using strings_t = std::vector<std::string>;

TEST(outgoing_target, only_network_addresses_without_a_port_get_7070) {
  struct row_t {
    const char* text;
    const char* connected;
  };
  const row_t rows[] = {
      {"10.0.0.7", "10.0.0.7:7070"},
      {"10.0.0.7:80", "10.0.0.7:80"},
      {"desk.example.org", "desk.example.org:7070"},
      {"desk.example.org:1:2", "desk.example.org:1:2"},
      {"123456", "123456"},
      {"desk@team", "desk@team"},
  };
  for (const row_t& row : rows) {
    const tqnet::net_address_t target(base::string_t(row.text));
    ASSERT_TRUE(target.is_valid()) << row.text;
    EXPECT_EQ(outgoing_target(target).to_string(), row.connected) << row.text;
  }
}

// A relay and a peer on a clock the test moves: the timer's expiries are
// delivered by the test at the times the wake-up asked for.
class fake_wake_env_t : public i_wake_env_t {
 public:
  void report_offline(const result_t& r, std::uint32_t id) override {
    log.push_back("offline " + std::to_string(r.code) + " " + std::to_string(id) + " at " +
                  std::to_string(now_ms));
  }
  result_t wake_peer(std::uint32_t) override {
    ++wakes;
    wake_times.push_back(now_ms);
    return wakes == fail_wake ? result_t::from_tqnet_code(5)
                              : result_t::from_result_code(result_success);
  }
  void start_timer(std::uint32_t ms) override { timer_at = now_ms + ms; }
  bool peer_online(std::uint32_t) override { return online_after != 0 && now_ms >= online_after; }
  std::uint32_t connect() override {
    log.push_back("connect at " + std::to_string(now_ms));
    return connect_result;
  }

  // Fires the pending timer; false when none is armed.
  bool fire(wake_retry_t& wake, wake_retry_t::outcome_t& outcome) {
    if (timer_at == 0) return false;
    now_ms = timer_at;
    timer_at = 0;
    outcome = wake.on_timer();
    return true;
  }

  std::uint64_t now_ms = 0;
  std::uint64_t timer_at = 0;
  std::uint64_t online_after = 0;
  std::uint32_t connect_result = 0;
  int wakes = 0;
  int fail_wake = 0;
  std::vector<std::uint64_t> wake_times;
  strings_t log;
};

TEST(wake_retry, a_peer_that_stays_offline_gets_eleven_wake_requests_then_the_offline_result) {
  fake_wake_env_t env;
  wake_retry_t wake(env, 4711);
  EXPECT_EQ(wake.on_wake_request(), wake_retry_t::outcome_t::waiting);
  wake_retry_t::outcome_t outcome = wake_retry_t::outcome_t::waiting;
  int expiries = 0;
  while (expiries < 50 && env.fire(wake, outcome)) {
    ++expiries;
    EXPECT_EQ(outcome, wake_retry_t::outcome_t::waiting);
  }
  EXPECT_EQ(expiries, 11);
  EXPECT_EQ(wake.wakes_sent(), 11u);
  // The first check 10 s after the first wake, each further one 5 s after a wake.
  const std::vector<std::uint64_t> times = {0,     10000, 15000, 20000, 25000, 30000,
                                            35000, 40000, 45000, 50000, 55000};
  EXPECT_EQ(env.wake_times, times);
  EXPECT_EQ(env.log, (strings_t{"offline 21 4711 at 0", "offline 12 4711 at 60000"}));
}

TEST(wake_retry, a_peer_that_comes_online_is_connected_again) {
  fake_wake_env_t env;
  env.online_after = 16000;
  wake_retry_t wake(env, 7);
  wake.on_wake_request();
  wake_retry_t::outcome_t outcome = wake_retry_t::outcome_t::waiting;
  ASSERT_TRUE(env.fire(wake, outcome));  // 10 s: offline, wake again
  EXPECT_EQ(outcome, wake_retry_t::outcome_t::waiting);
  ASSERT_TRUE(env.fire(wake, outcome));  // 15 s: still offline
  ASSERT_TRUE(env.fire(wake, outcome));  // 20 s: online
  EXPECT_EQ(outcome, wake_retry_t::outcome_t::connected);
  EXPECT_EQ(env.log.back(), "connect at 20000");
  EXPECT_EQ(wake.wakes_sent(), 3u);

  fake_wake_env_t refused;
  refused.online_after = 1;
  refused.connect_result = 1;
  wake_retry_t other(refused, 7);
  other.on_wake_request();
  ASSERT_TRUE(refused.fire(other, outcome));
  EXPECT_EQ(outcome, wake_retry_t::outcome_t::failed);
}

TEST(wake_retry, a_failed_wake_request_ends_the_wait) {
  fake_wake_env_t first;
  first.fail_wake = 1;
  wake_retry_t wake(first, 7);
  EXPECT_EQ(wake.on_wake_request(), wake_retry_t::outcome_t::failed);
  EXPECT_EQ(first.timer_at, 0u);

  fake_wake_env_t later;
  later.fail_wake = 3;
  wake_retry_t other(later, 7);
  other.on_wake_request();
  wake_retry_t::outcome_t outcome = wake_retry_t::outcome_t::waiting;
  ASSERT_TRUE(later.fire(other, outcome));
  EXPECT_EQ(outcome, wake_retry_t::outcome_t::waiting);
  ASSERT_TRUE(later.fire(other, outcome));
  EXPECT_EQ(outcome, wake_retry_t::outcome_t::failed);
}

}  // namespace
}  // namespace app
