// B's VPN to A: the tunnel addresses, what it reaches, and its end when A
// withdraws the permission.

#include "e2e/two_machines/two_machines_test_util.h"

namespace e2e {
namespace {

// The totals of B's last VPN traffic line, sent plus received; 0 when none.
unsigned long long b_vpn_traffic(const world_t& s) {
  const std::vector<std::string> lines = b_lines(s, "vpn traffic: ");
  if (lines.empty()) return 0;
  unsigned long long sent = 0, received = 0;
  if (std::sscanf(lines.back().c_str(), "vpn traffic: %llu bytes sent, %llu received", &sent,
                  &received) != 2) {
    return 0;
  }
  return sent + received;
}

TEST_F(two_machines_test, b_vpn_joins_both_machines_at_their_tunnel_addresses) {
  KV_NEED_SESSION();
  world_t& s = w();
  if (!s.tunnel_device) GTEST_SKIP() << "no TUN device or ip tool here";
  ASSERT_TRUE(start_b_vpn(s)) << session_report(s);
  EXPECT_EQ(icmp_echoes(s.network, network_t::machine_b, a_vpn_end, 5), 5) << session_report(s);
  EXPECT_EQ(icmp_echoes(s.network, network_t::machine_a, b_vpn_end, 5), 5) << session_report(s);
  // B's frontend reports the traffic as it grows.
  unsigned long long first = 0;
  EXPECT_TRUE(wait_until([&] { return (first = b_vpn_traffic(s)) > 0; }, 10000))
      << session_report(s);
  EXPECT_EQ(icmp_echoes(s.network, network_t::machine_b, a_vpn_end, 8), 8);
  EXPECT_TRUE(wait_until([&] { return b_vpn_traffic(s) > first; }, 10000)) << session_report(s);
  // B's stop takes both devices away.
  const std::size_t mark = b_output(s).size();
  ASSERT_TRUE(b_command(s, "vpn stop"));
  EXPECT_TRUE(b_vpn_gone(s, mark)) << session_report(s);
  EXPECT_EQ(icmp_echoes(s.network, network_t::machine_b, a_vpn_end, 1, 500), 0);
}

// Whether a UDP datagram B sends to `address` of A arrives there: A's
// socket is bound to that address alone; B sends a few, 200 ms apart.
bool b_datagram_reaches_a(const world_t& s, const std::string& address, std::uint16_t port) {
  std::atomic<bool> listening{false}, arrived{false};
  std::thread receiver([&] {
    if (!s.network.enter(network_t::machine_a)) return;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &at.sin_addr);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) {
      listening = true;
      pollfd p{fd, POLLIN, 0};
      char byte = 0;
      if (::poll(&p, 1, 3000) == 1 && ::recv(fd, &byte, 1, 0) >= 0) arrived = true;
    }
    listening = true;
    if (fd >= 0) ::close(fd);
  });
  for (int i = 0; i < 100 && !listening; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::thread sender([&] {
    if (!s.network.enter(network_t::machine_b)) return;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    for (int i = 0; i < 5 && !arrived && fd >= 0; ++i) {
      ::sendto(fd, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (fd >= 0) ::close(fd);
  });
  sender.join();
  receiver.join();
  return arrived;
}

// Runs `ip` with `arguments` in a machine's namespace; true when it worked.
bool ip_in(const world_t& s, network_t::node_t node, const std::string& arguments) {
  return std::system(
             ("ip -n " + s.network.name(node) + " " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

TEST_F(two_machines_test, b_vpn_reaches_a_tunnel_end_and_no_other_address_of_a) {
  KV_NEED_SESSION();
  world_t& s = w();
  if (!s.tunnel_device) GTEST_SKIP() << "no TUN device or ip tool here";
  ASSERT_TRUE(start_b_vpn(s)) << session_report(s);
  // A holds another address (as a LAN or container network would), and B
  // routes it into the tunnel: A's service drops what B's sends there.
  const std::string other = "10.77.0.1";
  ASSERT_TRUE(ip_in(s, network_t::machine_a, "addr add " + other + "/32 dev lo"));
  ASSERT_TRUE(
      ip_in(s, network_t::machine_b, "route add " + other + "/32 via " + std::string(a_vpn_end)));
  EXPECT_TRUE(b_datagram_reaches_a(s, a_vpn_end, 47011)) << session_report(s);
  EXPECT_FALSE(b_datagram_reaches_a(s, other, 47012)) << session_report(s);
  ip_in(s, network_t::machine_b, "route del " + other + "/32");
  ip_in(s, network_t::machine_a, "addr del " + other + "/32 dev lo");
  const std::size_t mark = b_output(s).size();
  ASSERT_TRUE(b_command(s, "vpn stop"));
  EXPECT_TRUE(b_vpn_gone(s, mark)) << session_report(s);
}

TEST_F(two_machines_test, a_withdrawing_the_vpn_permission_stops_both_devices) {
  KV_NEED_SESSION();
  world_t& s = w();
  if (!s.tunnel_device) GTEST_SKIP() << "no TUN device or ip tool here";
  ASSERT_TRUE(start_b_vpn(s)) << session_report(s);
  const std::size_t mark = b_output(s).size();
  ASSERT_TRUE(a_types_line(s, "/permission off VPN")) << a_chat_input(s);
  EXPECT_TRUE(b_vpn_gone(s, mark)) << session_report(s);
  EXPECT_NE(s.a.service_log().find("The local user switches permission VPN off"), std::string::npos)
      << describe(s.a);
  // Granted again, B's next start runs.
  ASSERT_TRUE(a_types_line(s, "/permission on VPN")) << a_chat_input(s);
  // B may start again by itself once it hears of the grant; a start while
  // one runs is ignored.
  bool running = false;
  for (int attempt = 0; attempt < 4 && !running; ++attempt) {
    if (!has_address(s, network_t::machine_b, b_vpn_end)) b_command(s, "vpn start");
    running = wait_until(
        [&] {
          return has_address(s, network_t::machine_a, a_vpn_end) &&
                 has_address(s, network_t::machine_b, b_vpn_end);
        },
        10000);
  }
  EXPECT_TRUE(running) << session_report(s);
  EXPECT_EQ(icmp_echoes(s.network, network_t::machine_b, a_vpn_end, 3), 3) << session_report(s);
  const std::size_t stop_mark = b_output(s).size();
  ASSERT_TRUE(b_command(s, "vpn stop"));
  EXPECT_TRUE(b_vpn_gone(s, stop_mark)) << session_report(s);
}

}  // namespace
}  // namespace e2e
