// Calls between machines: each machine is a process of its own with its
// own connection manager and network RPC service, registered at one test
// relay; the calls travel through the network apartments.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <thread>
#include <vector>

#include "rpc/core/runtime.h"
#include "rpc/net/e2e/machines_test_util.h"

namespace quiver_impl::e2e {
namespace {

using e2e_calls = e2e_machines;

TEST_F(e2e_calls, a_call_on_machine_a_reaches_an_object_that_machine_b_published) {
  machine_t a, b;
  ASSERT_NO_FATAL_FAILURE(start_machines({&a, &b}));
  ASSERT_TRUE(b.request("on main publish_net 1").ok);
  const reply_t fetched = a.request("on main fetch_net " + id_of(b) + " 1 calc");
  ASSERT_TRUE(fetched.ok) << fetched.text;
  EXPECT_EQ(fetched.text, "proxy");
  const reply_t sum = a.request("on main add calc 2 3");
  ASSERT_TRUE(sum.ok) << sum.text;
  EXPECT_EQ(sum.text, "5");
  // The machine's own objects come without a connection, and nothing else
  // answers under an unpublished id.
  EXPECT_EQ(b.request("on main fetch_net " + id_of(b) + " 1 own").text, "local");
  EXPECT_FALSE(a.request("on main fetch_net " + id_of(b) + " 9 none").ok);
  // What b shares only with its own processes stays there.
  ASSERT_TRUE(b.request("on main publish_ipc 5").ok);
  EXPECT_FALSE(a.request("on main fetch_net " + id_of(b) + " 5 shared").ok);
  EXPECT_EQ(open_vconns().size(), 1u);
}

// The service hands the process its in-process proxy of the connection
// object; the process's calls reach it through the connection fiber's
// inter-process apartment.
TEST_F(e2e_calls, a_process_of_machine_a_calls_machine_b_through_the_service_process) {
  machine_t a, b;
  ASSERT_NO_FATAL_FAILURE(start_machines({&a, &b}));
  ASSERT_TRUE(b.request("on main publish_net 1").ok);
  // Process x of machine a finds a's service in the machine's shared storage.
  machine_t x;
  std::string error;
  ASSERT_TRUE(x.start_process("a.x", a,
                              quiver::flag_interproc | quiver::flag_tqnet | verbose_flag(), error))
      << error;
  EXPECT_EQ(x.request("own_id").text, id_of(a));
  const reply_t fetched = x.request("fetch_net " + id_of(b) + " 1 calc");
  ASSERT_TRUE(fetched.ok) << fetched.text;
  EXPECT_EQ(fetched.text, "proxy");
  const reply_t sum = x.request("add calc 40 2");
  ASSERT_TRUE(sum.ok) << sum.text;
  EXPECT_EQ(sum.text, "42");
  EXPECT_EQ(x.request("route " + id_of(b)).text, "2");  // through the relay
}

TEST_F(e2e_calls, two_proxies_share_one_connection_released_once_after_the_last) {
  machine_t a, b;
  ASSERT_NO_FATAL_FAILURE(start_machines({&a, &b}, relay_only, 300));
  ASSERT_TRUE(b.request("on main publish_net 1").ok);
  ASSERT_TRUE(b.request("on main publish_net 2").ok);
  ASSERT_TRUE(a.request("on main fetch_net " + id_of(b) + " 1 one").ok);
  ASSERT_TRUE(a.request("on main fetch_net " + id_of(b) + " 2 two").ok);
  EXPECT_EQ(a.request("on main add one 1 1").text, "2");
  EXPECT_EQ(a.request("on main add two 2 2").text, "4");
  ASSERT_EQ(open_vconns().size(), 1u);
  const auto vconn = open_vconns()[0];

  // One proxy goes: the other still holds the connection past the delay.
  ASSERT_TRUE(a.request("on main drop one").ok);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(a.request("on main expired " + id_of(b)).text, "no");
  EXPECT_EQ(a.request("on main add two 3 3").text, "6");

  // A release followed by an acquire within the delay keeps the connection.
  ASSERT_TRUE(a.request("on main drop two").ok);
  ASSERT_TRUE(a.request("on main fetch_net " + id_of(b) + " 2 again").ok);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(a.request("on main expired " + id_of(b)).text, "no");
  ASSERT_EQ(open_vconns().size(), 1u);
  EXPECT_EQ(open_vconns()[0].opener_number, vconn.opener_number);
  EXPECT_EQ(a.request("on main add again 4 4").text, "8");

  // The last proxy goes: after the delay the idle connection is closed.
  ASSERT_TRUE(a.request("on main drop again").ok);
  EXPECT_EQ(poll_until(a, "on main expired " + id_of(b), "yes", 5000).text, "yes");
  const auto end = steady_t::now() + std::chrono::seconds(5);
  while (!open_vconns().empty() && steady_t::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(open_vconns().empty());
  // Each proxy's end gave one use back; the service saw no release too many.
  EXPECT_EQ(a.log_text().find("release of "), std::string::npos);
}

TEST_F(e2e_calls, an_idle_connection_asked_to_close_by_a_peer_with_users_is_kept) {
  machine_t a, b;
  ASSERT_NO_FATAL_FAILURE(start_machines({&a, &b}, relay_only, 300));
  ASSERT_TRUE(a.request("on main publish_net 1").ok);
  ASSERT_TRUE(b.request("on main publish_net 1").ok);
  // a dials; b then uses the same connection for a's object.
  ASSERT_TRUE(a.request("on main fetch_net " + id_of(b) + " 1 calc").ok);
  ASSERT_TRUE(b.request("on main fetch_net " + id_of(a) + " 1 calc").ok);
  ASSERT_EQ(open_vconns().size(), 1u);
  // a lets go: its close request after the delay is rejected by b.
  ASSERT_TRUE(a.request("on main drop calc").ok);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_EQ(a.request("on main expired " + id_of(b)).text, "no");
  EXPECT_EQ(b.request("on main expired " + id_of(a)).text, "no");
  EXPECT_EQ(open_vconns().size(), 1u);
  EXPECT_EQ(b.request("on main add calc 5 6").text, "11");
}

TEST_F(e2e_calls, a_killed_peer_fails_waiting_calls_and_tells_observers_once_per_owner) {
  machine_t a, b;
  ASSERT_NO_FATAL_FAILURE(start_machines({&a, &b}));
  // Two owners on b: its apartment fibers "main" and "side".
  ASSERT_TRUE(b.request("open side " + std::to_string(3 | verbose_flag())).ok);
  ASSERT_TRUE(b.request("on main publish_net 1 holder").ok);
  ASSERT_TRUE(b.request("on main publish_net 2").ok);
  ASSERT_TRUE(b.request("on side publish_net 3").ok);
  ASSERT_TRUE(a.request("on main observe").ok);
  for (const char* fetch : {"1 holder", "2 calc", "3 side"})
    ASSERT_TRUE(a.request("on main fetch_net " + id_of(b) + " " + fetch).ok) << fetch;
  const std::string main_owner = a.request("on main owner calc").text;
  const std::string side_owner = a.request("on main owner side").text;
  EXPECT_EQ(a.request("on main owner holder").text, main_owner);
  EXPECT_NE(main_owner, side_owner);

  // A call waits at b when b goes away.
  ASSERT_TRUE(a.process().send_line("on main hold holder 20000"));
  EXPECT_EQ(poll_until(b, "holding", "1", 5000).text, "1");
  b.kill();
  std::string line;
  ASSERT_TRUE(a.process().read_line(line, 15000)) << "the waiting call did not end";
  const reply_t failed = parse_reply(line);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.text, "code 0xa0010a04");  // socket_closed

  // Each owner once, with the connection's end as the code.
  const reply_t told = a.request("on main logouts");
  ASSERT_TRUE(told.ok);
  EXPECT_NE(told.text.find(main_owner + "=0xa0010a04"), std::string::npos) << told.text;
  EXPECT_NE(told.text.find(side_owner + "=0xa0010a04"), std::string::npos) << told.text;
  EXPECT_EQ(std::count(told.text.begin(), told.text.end(), '='), 2) << told.text;
  // The proxies are disconnected: sends fail at once, posts are dropped.
  EXPECT_FALSE(a.request("on main add calc 1 1").ok);
  EXPECT_TRUE(a.request("on main note calc gone").ok);
}

TEST_F(e2e_calls, a_machine_takes_connections_only_from_the_machines_it_admits) {
  machine_t a, b;
  ASSERT_NO_FATAL_FAILURE(start_machines({&a, &b}, relay_only, 30000, false));
  ASSERT_TRUE(b.request("on main publish_net 1").ok);
  const reply_t refused = a.request("on main fetch_net " + id_of(b) + " 1 calc");
  EXPECT_FALSE(refused.ok) << refused.text;
  EXPECT_EQ(refused.text.rfind("code ", 0), 0u) << refused.text;  // the dial's failure
  // b admits a, but a does not admit b: a's own dial does not go out either.
  ASSERT_TRUE(b.request("admit " + id_of(a)).ok);
  const reply_t blocked = a.request("on main fetch_net " + id_of(b) + " 1 calc");
  EXPECT_FALSE(blocked.ok) << blocked.text;
  // Once each admits the other, the same fetch works.
  ASSERT_TRUE(a.request("admit " + id_of(b)).ok);
  const reply_t fetched = a.request("on main fetch_net " + id_of(b) + " 1 calc");
  ASSERT_TRUE(fetched.ok) << fetched.text;
  EXPECT_EQ(a.request("on main add calc 20 22").text, "42");
}

TEST_F(e2e_calls, a_connection_handed_over_by_the_service_core_serves_calls) {
  machine_t a, b;
  ASSERT_NO_FATAL_FAILURE(start_machines({&a}));
  // b takes incoming connections on its own connection fibers and hands
  // them to the service.
  std::string error;
  ASSERT_TRUE(b.start("b", relay_settings_text(relay_), error)) << error;
  ASSERT_TRUE(a.request("admit " + id_of(b)).ok);
  ASSERT_TRUE(b.request("admit " + id_of(a)).ok);
  ASSERT_TRUE(b.request("start_service " + std::to_string(relay_only) + " 30000 hand_over").ok);
  ASSERT_TRUE(b.request("open main").ok);
  ASSERT_TRUE(b.request("on main publish_net 1").ok);
  const reply_t fetched = a.request("on main fetch_net " + id_of(b) + " 1 calc");
  ASSERT_TRUE(fetched.ok) << fetched.text;
  EXPECT_EQ(a.request("on main add calc 7 8").text, "15");
  // Served on b's connection fiber while in use.
  EXPECT_EQ(b.request("handed_over").text, "0 1");
  // The connection's end ends the serving fiber.
  ASSERT_TRUE(a.request("close main").ok);
  EXPECT_EQ(poll_until(b, "handed_over", "1 0", 5000).text, "1 0");
}

TEST_F(e2e_calls, crossing_dials_leave_the_connection_of_the_smaller_id) {
  machine_t a, b;
  ASSERT_NO_FATAL_FAILURE(start_machines({&a, &b}));
  ASSERT_TRUE(a.request("on main publish_net 1").ok);
  ASSERT_TRUE(b.request("on main publish_net 1").ok);
  // Offers reach their callee late, so both dials are out before either
  // side sees the other's.
  ::testing::reply_script_t late;
  late.delay = std::chrono::milliseconds(300);
  relay_.script_vconn(::testing::vconn_step_t::offer, late);
  ASSERT_TRUE(a.process().send_line("on main fetch_net " + id_of(b) + " 1 calc"));
  ASSERT_TRUE(b.process().send_line("on main fetch_net " + id_of(a) + " 1 calc"));
  std::string line_a, line_b;
  ASSERT_TRUE(a.process().read_line(line_a, 15000));
  ASSERT_TRUE(b.process().read_line(line_b, 15000));
  EXPECT_EQ(line_a, "ok proxy");
  EXPECT_EQ(line_b, "ok proxy");
  EXPECT_EQ(a.request("on main add calc 1 2").text, "3");
  EXPECT_EQ(b.request("on main add calc 3 4").text, "7");
  // One connection stays: the one the smaller id dialled.
  const std::uint32_t smaller = std::min(a.client_id(), b.client_id());
  const auto end = steady_t::now() + std::chrono::seconds(5);
  while (open_vconns().size() != 1 && steady_t::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto open = open_vconns();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].opener_client, smaller);
}

}  // namespace
}  // namespace quiver_impl::e2e
