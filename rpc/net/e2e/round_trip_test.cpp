// Round trips per second of a small send call between two processes: over
// the network apartment between two machines through the test relay and
// over a direct (punched) link, and, as the yardstick in the same run,
// through the inter-process apartment between two processes of one
// machine. The figures are printed; build Release to read them.

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <thread>

#include "rpc/net/e2e/machines_test_util.h"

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

// Two machines whose services dial with `flags`; b publishes a calc and a
// fetches it. Gives a's route to b (0 none, 1 direct, 2 relay) and times
// a's calls.
struct machine_pair_t {
  machine_t a, b;

  void start(const ::testing::test_relay_t& relay, std::uint32_t flags, bool listening) {
    std::string error;
    ASSERT_TRUE(a.start("a", relay_settings_text(relay, "r1", listening ? free_port() : 0), error))
        << error;
    ASSERT_TRUE(b.start("b", relay_settings_text(relay, "r1", listening ? free_port() : 0), error))
        << error;
    ASSERT_TRUE(a.request("admit " + std::to_string(b.client_id())).ok);
    ASSERT_TRUE(b.request("admit " + std::to_string(a.client_id())).ok);
    for (machine_t* m : {&a, &b}) {
      ASSERT_TRUE(m->request("start_service " + std::to_string(flags) + " 30000").ok);
      ASSERT_TRUE(m->request("open main").ok);
    }
    ASSERT_TRUE(b.request("on main publish_net 1").ok);
    const reply_t fetched =
        a.request("on main fetch_net " + std::to_string(b.client_id()) + " 1 calc");
    ASSERT_TRUE(fetched.ok) << fetched.text;
    ASSERT_EQ(a.request("on main add calc 2 3").text, "5");
  }
  std::string route() { return a.request("on main route " + std::to_string(b.client_id())).text; }
  reply_t time() { return a.request("on main time_adds calc " + std::to_string(timed_ms)); }
};

using e2e_round_trips = e2e_machines;

TEST_F(e2e_round_trips, small_send_calls_between_processes) {
  ::testing::test_relay_t& relay = relay_;
  relay.set_data_recording(false);

  // Through the relay: the services dial without the direct flag.
  machine_pair_t relayed;
  ASSERT_NO_FATAL_FAILURE(relayed.start(relay, 0x101, false));
  EXPECT_EQ(relayed.route(), "2");
  const reply_t through_relay = relayed.time();
  ASSERT_TRUE(through_relay.ok) << through_relay.text;

  // Yardstick: two processes of one machine through the inter-process apartment.
  machine_t server, client;
  std::string error;
  ASSERT_TRUE(server.start_process("a.server", relayed.a, 1, error)) << error;
  ASSERT_TRUE(client.start_process("a.client", relayed.a, 1, error)) << error;
  ASSERT_TRUE(server.request("publish_ipc 1").ok);
  ASSERT_TRUE(client.request("fetch_ipc 1 calc").ok);
  ASSERT_EQ(client.request("add calc 2 3").text, "5");
  const reply_t ipc = client.request("time_adds calc " + std::to_string(timed_ms));
  ASSERT_TRUE(ipc.ok) << ipc.text;

  // Direct: the services may punch a link past the relay.
  machine_pair_t direct;
  ASSERT_NO_FATAL_FAILURE(direct.start(relay, 0x1, true));
  std::string route = direct.route();
  for (int i = 0; i < 100 && route != "1"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    route = direct.route();
  }
  const reply_t over_direct = direct.time();
  ASSERT_TRUE(over_direct.ok) << over_direct.text;

  std::printf("round trips/s of a small send call between two processes:\n");
  std::printf("  network apartment through the test relay: %.0f\n",
              calls_per_second(through_relay));
  if (route == "1")
    std::printf("  network apartment over a direct link:     %.0f\n",
                calls_per_second(over_direct));
  else
    std::printf("  network apartment, direct link wanted (route %s): %.0f\n", route.c_str(),
                calls_per_second(over_direct));
  std::printf("  yardstick, inter-process apartment:       %.0f\n", calls_per_second(ipc));
}

}  // namespace
}  // namespace quiver_impl::e2e
