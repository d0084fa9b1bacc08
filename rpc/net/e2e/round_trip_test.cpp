// Round trips per second of a small send call between two processes: over
// the network apartment through the test relay, and, as the yardstick in
// the same run, through the inter-process apartment between two processes
// of one machine. The figures are printed; build Release to read them.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sstream>

#include "rpc/net/e2e/machine.h"
#include "testing/test_relay.h"

namespace quiver_impl::e2e {
namespace {

// Each path is timed this long.
constexpr int timed_ms = 500;

// Calls made and microseconds taken by one "time_adds".
double calls_per_second(const reply_t& reply) {
  std::istringstream words(reply.text);
  double calls = 0, us = 0;
  words >> calls >> us;
  return us > 0 ? calls * 1e6 / us : 0;
}

TEST(e2e_round_trips, small_send_calls_between_processes) {
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  const std::string settings = relay_settings_text(relay);
  std::string error;
  machine_t a;
  ASSERT_TRUE(a.start("a", settings, error)) << error;

  // Yardstick: two processes of machine a through the inter-process apartment.
  machine_t server, client;
  ASSERT_TRUE(server.start_process("a.server", a, 1, error)) << error;
  ASSERT_TRUE(client.start_process("a.client", a, 1, error)) << error;
  ASSERT_TRUE(server.request("publish_ipc 1").ok);
  ASSERT_TRUE(client.request("fetch_ipc 1 calc").ok);
  const reply_t sum = client.request("add calc 2 3");
  ASSERT_TRUE(sum.ok) << sum.text;
  EXPECT_EQ(sum.text, "5");
  const reply_t ipc = client.request("time_adds calc " + std::to_string(timed_ms));
  ASSERT_TRUE(ipc.ok) << ipc.text;
  std::printf("inter-process apartment, one machine: %.0f round trips/s\n", calls_per_second(ipc));
  EXPECT_TRUE(client.request("drop calc").ok);
}

}  // namespace
}  // namespace quiver_impl::e2e
