#include "session/outgoing/peer_reports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "base/threading/msg_loop.h"
#include "session/outgoing/outgoing_session_test_util.h"

namespace app {
namespace {

using test::outgoing_session_fixture_t;

TEST_F(outgoing_session_fixture_t, vpn_reports_keep_addresses_and_counters) {
  auto session = make();
  session->start();
  base::ip_address_t local;
  base::ip_address_t remote;
  ASSERT_TRUE(local.parse("10.1.0.1"));
  ASSERT_TRUE(remote.parse("10.1.0.2"));
  const auto told = [&] {
    const std::vector<std::string> calls = ui.calls();
    return std::count(calls.begin(), calls.end(), "peer information");
  };
  const auto before = told();
  ASSERT_TRUE(service.deliver(vpn_packet_44_t(local, remote)));
  ASSERT_TRUE(service.deliver(vpn_packet_44_t(std::uint64_t{100}, std::uint64_t{50})));
  ASSERT_TRUE(service.deliver(vpn_packet_44_t(std::uint64_t{1}, std::uint64_t{2})));
  // Each report reaches the window, whose VPN view reads them.
  EXPECT_EQ(told() - before, 3);
  EXPECT_EQ(session->peer_information().vpn_bytes_sent, 101u);
  EXPECT_EQ(session->peer_information().vpn_bytes_received, 52u);
  base::ip_address_t got_local;
  base::ip_address_t got_remote;
  EXPECT_TRUE(session->vpn_addresses(got_local, got_remote));
  EXPECT_TRUE(got_remote == remote);
  // A failure keeps the addresses; a stop clears everything.
  ASSERT_TRUE(service.deliver(vpn_packet_44_t(vpn_packet_44_t::state_failed, 1, false)));
  EXPECT_TRUE(session->vpn_addresses(got_local, got_remote));
  ASSERT_TRUE(service.deliver(vpn_packet_44_t(vpn_packet_44_t::state_stopped, 0, false)));
  EXPECT_FALSE(session->vpn_addresses(got_local, got_remote));
  EXPECT_EQ(session->peer_information().vpn_bytes_sent, 0u);
  EXPECT_EQ(session->chat_lines().status_lines(), std::vector<std::uint32_t>({14, 15}));
}

TEST_F(outgoing_session_fixture_t, reports_for_the_window_move_to_the_main_thread) {
  base::msg_loop_t main_loop;
  std::atomic<std::thread::id> main_id{};
  outgoing_session_config_t config;
  config.main_loop = &main_loop;
  config.on_main_thread = [&] { return std::this_thread::get_id() == main_id.load(); };
  auto session = make(config);
  // Off the main thread the peer's value waits for it; the loop does not run yet.
  ASSERT_TRUE(service.deliver_from_peer(session_packet_49_t(5)));
  EXPECT_EQ(session->peer_information().peer_value, 255);
  main_loop.start("main");
  main_loop.send(base::ret_method_t<void>([&] { main_id = std::this_thread::get_id(); }));
  EXPECT_EQ(session->peer_information().peer_value, 5);
  // On the main thread it is handled at once.
  main_loop.send(base::ret_method_t<void>([&] {
    ASSERT_TRUE(service.deliver_from_peer(session_packet_49_t(7)));
    EXPECT_EQ(session->peer_information().peer_value, 7);
  }));
  // The clipboard channel's reports come from its own threads too.
  session->reports().on_files_offered(12);
  main_loop.send(base::ret_method_t<void>([] {}));
  EXPECT_EQ(session->peer_information().clipboard_transfer_id, 12u);
  session.reset();
  main_loop.stop();
}

}  // namespace
}  // namespace app
