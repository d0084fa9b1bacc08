// The first stages: both services at the relay, B's session to A with
// A's password, and the relay link B's frontend reports.

#include "e2e/two_machines/two_machines_test_util.h"

namespace e2e {
namespace {

TEST_F(two_machines_test, both_services_register_at_the_relay_under_their_ids) {
  KV_NEED_WORLD();
  for (const machine_t* m : {&w().a, &w().b}) {
    SCOPED_TRACE("machine " + m->name());
    const std::string id = registered_id(*m);
    ASSERT_TRUE(std::regex_match(id, std::regex("[1-9][0-9]*"))) << "id " << id << describe(*m);
    // The relay knows the client under that id, reached across the bridge
    // from the machine's own address.
    bool found = false;
    for (const testing::client_record_t& client : w().relay->clients()) {
      if (std::to_string(client.id) != id) continue;
      found = true;
      EXPECT_TRUE(client.online);
      EXPECT_EQ(client.observed_address, m->address());
    }
    EXPECT_TRUE(found) << "the relay has no client " << id;
  }
  EXPECT_NE(registered_id(w().a), registered_id(w().b));
}

TEST_F(two_machines_test, b_opens_a_session_to_a_with_its_password) {
  KV_NEED_WORLD();
  if (const std::string missing = missing_roles(); !missing.empty()) GTEST_SKIP() << missing;
  world_t& s = w();
  s.a_id = registered_id(s.a);
  ASSERT_FALSE(s.a_id.empty()) << describe(s.a);
  // A's console user runs a frontend: it answers the service's backend
  // request by starting the backend on A's display. The backend, which has
  // no window here, takes that user's chat lines from a file of theirs.
  s.a_frontend =
      &s.a.start({"--frontend"}, "frontend",
                 {"KORVANE_CHAT_INPUT=" + a_chat_input(s).string(), "KORVANE_ACCEPT_WINDOW=0"});
  ASSERT_TRUE(wait_until([&] { return !s.a.pids_of("--frontend").empty(); }, 5000));
  // Its main window comes up on A's desktop before the stages below draw
  // there (bounded: they cover it, they need not wait for it).
  {
    x_screen_t a_screen(s.a.display(), s.a.netns_fd());
    if (a_screen.open()) wait_until([&] { return a_screen.shown_top_levels() > 0; }, 20000);
  }
  ASSERT_TRUE(open_b_session(s)) << session_report(s);
  if (const std::string missing = road_not_built(s); !missing.empty()) GTEST_SKIP() << missing;
  ASSERT_TRUE(s.session_running) << session_report(s);
  // A's service admitted it and A's backend took the session. B may say so
  // before A's frontend has its backend process running (seen under load).
  EXPECT_TRUE(wait_until([&] { return !s.a.pids_of("--backend").empty(); }, 10000))
      << session_report(s);
  EXPECT_TRUE(wait_until(
      [&] { return s.a.service_log().find("session link accepted") != std::string::npos; }, 5000))
      << session_report(s);
}

TEST_F(two_machines_test, b_frontend_reports_the_relay_link_its_service_runs_on) {
  KV_NEED_SESSION();
  world_t& s = w();
  // The network-status notice as a user interface gets it: the relay B's
  // service is connected to, the method and the link's cipher.
  EXPECT_TRUE(wait_until([&] { return !network_lines(s).empty(); }, 5000)) << session_report(s);
  const std::string line = network_lines(s).empty() ? "" : network_lines(s).back();
  EXPECT_NE(line.find("cur_relay=" + std::string(relay_address) + " "), std::string::npos) << line;
  EXPECT_EQ(line.find("cur_method= "), std::string::npos) << line;
  EXPECT_EQ(line.find("cur_cipher= "), std::string::npos) << line;
  // The connection-state notice: B's service is online at the relay.
  ASSERT_FALSE(relay_state_lines(s).empty()) << session_report(s);
  EXPECT_EQ(relay_state_lines(s).back().rfind("relay state=2 (online)", 0), 0u)
      << relay_state_lines(s).back();
}

}  // namespace
}  // namespace e2e
