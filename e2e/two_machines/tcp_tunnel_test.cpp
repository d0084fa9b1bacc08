// B's TCP tunnels through A: both ways within a policy, whole streams, and
// their end when A withdraws the permission.

#include "e2e/two_machines/two_machines_test_util.h"

namespace e2e {
namespace {

// Bytes that show where a piece went missing or moved.
std::string pattern_bytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 997) ^ seed);
  return bytes;
}

TEST_F(two_machines_test, tcp_tunnels_carry_connections_both_ways_within_a_policy) {
  KV_NEED_SESSION();
  world_t& s = w();
  const ns_echo_server_t a_echo(s.network, network_t::machine_a);
  const ns_echo_server_t b_echo(s.network, network_t::machine_b);
  ASSERT_NE(a_echo.port(), 0);
  ASSERT_NE(b_echo.port(), 0);
  const std::string a_echo_port = std::to_string(a_echo.port());
  // B's user sets the peer's rules as its frontend takes them; the second
  // forward rule names A's own bridge address, which A's policy (loopback
  // only) refuses whatever B asks.
  ASSERT_TRUE(b_command(s, "tunnels bwd " + std::to_string(backward_port) +
                               "@localhost:" + std::to_string(b_echo.port())));
  ASSERT_TRUE(b_command(s, "tunnels fwd " + std::to_string(forward_port) +
                               "@localhost:" + a_echo_port + "," + std::to_string(outside_port) +
                               "@" + s.a.address() + ":" + a_echo_port));
  EXPECT_TRUE(wait_until(
      [&] {
        return tcp_exchange(s.network, network_t::machine_b, forward_port, "ping", 2000).got ==
               "ping";
      },
      20000))
      << session_report(s);
  EXPECT_EQ(b_output(s).find("Command refused"), std::string::npos) << session_report(s);
  // Ten connections at once, a mebibyte each, back exact; each client's
  // close reaches the server on A.
  std::vector<std::thread> clients;
  std::vector<tcp_exchange_t> outcomes(10);
  const int accepted_before = a_echo.accepted();
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    clients.emplace_back([&, i] {
      outcomes[i] = tcp_exchange(s.network, network_t::machine_b, forward_port,
                                 pattern_bytes(1 << 20, static_cast<unsigned>(i)), 90000, true);
    });
  }
  for (std::thread& client : clients) client.join();
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(outcomes[i].connected);
    EXPECT_TRUE(outcomes[i].got == pattern_bytes(1 << 20, static_cast<unsigned>(i)))
        << outcomes[i].got.size() << " bytes came back";
    EXPECT_TRUE(outcomes[i].closed);
  }
  EXPECT_EQ(a_echo.accepted() - accepted_before, 10);
  EXPECT_TRUE(wait_until([&] { return a_echo.open_connections() == 0; }, 10000))
      << a_echo.open_connections() << " connections still open on A";
  // The backward rule: a port on A reaches the server on B's loopback.
  EXPECT_TRUE(wait_until(
      [&] {
        return tcp_exchange(s.network, network_t::machine_a, backward_port, "back", 2000).got ==
               "back";
      },
      20000))
      << session_report(s);
  // A destination outside A's policy: B's port takes the connection, A
  // connects nowhere and the close comes back.
  const int accepted_now = a_echo.accepted();
  const tcp_exchange_t refused =
      tcp_exchange(s.network, network_t::machine_b, outside_port, "never echoed", 15000);
  EXPECT_TRUE(refused.connected);
  EXPECT_TRUE(refused.got.empty()) << refused.got;
  EXPECT_TRUE(refused.closed);
  EXPECT_EQ(a_echo.accepted(), accepted_now);
  EXPECT_NE(s.a.service_log().find("is not allowed"), std::string::npos) << describe(s.a);
}

TEST_F(two_machines_test, tcp_tunnel_streams_arrive_whole_to_slow_readers_and_after_half_closes) {
  KV_NEED_SESSION();
  world_t& s = w();
  const ns_stream_server_t a_server(s.network, network_t::machine_a);
  ASSERT_NE(a_server.port(), 0);
  // As nc -N does: the request, its end, then the answer.
  EXPECT_TRUE(forward_b_port_to_streams(s, a_server.port())) << session_report(s);
  // B's tunnel port is B's loopback's alone: neither B itself over its
  // bridge address nor A reaches it there.
  EXPECT_TRUE(tcp_connects(s.network, network_t::machine_b, "127.0.0.1", forward_port));
  EXPECT_FALSE(tcp_connects(s.network, network_t::machine_b, s.b.address(), forward_port));
  EXPECT_FALSE(tcp_connects(s.network, network_t::machine_a, s.b.address(), forward_port));
  EXPECT_EQ(tcp_half_close_exchange(s.network, network_t::machine_b, forward_port,
                                    std::string(300000, 'q'), 30000),
            "got 300000 bytes")
      << session_report(s);
  // Downloads whose server closes first, read at full speed, four at once.
  constexpr std::uint64_t some = 16u << 20;
  std::vector<tcp_download_t> downloads(4);
  std::vector<std::thread> readers;
  for (tcp_download_t& download : downloads) {
    readers.emplace_back([&] {
      download = tcp_download(s.network, network_t::machine_b, forward_port, some, 0, 0, 120000);
    });
  }
  for (std::thread& reader : readers) reader.join();
  const std::string some_digest = download_digest(some);
  for (const tcp_download_t& download : downloads) {
    EXPECT_TRUE(download.ended);
    EXPECT_EQ(download.bytes, some);
    EXPECT_EQ(download.digest, some_digest);
  }
  // 100 MB to a reader slow for its first 8 MiB (some 4 MB/s, far below
  // the link): the sender slows down, nothing is lost or cut.
  constexpr std::uint64_t hundred = 100000000;
  const tcp_download_t slow =
      tcp_download(s.network, network_t::machine_b, forward_port, hundred, 8u << 20, 4, 240000);
  EXPECT_TRUE(slow.connected);
  EXPECT_TRUE(slow.ended);
  EXPECT_EQ(slow.bytes, hundred) << session_report(s);
  EXPECT_EQ(slow.digest, download_digest(hundred));
  EXPECT_EQ(s.b.service_log().find("bytes wait for the socket"), std::string::npos);
  EXPECT_EQ(s.a.service_log().find("bytes wait for the socket"), std::string::npos);
}

TEST_F(two_machines_test, a_withdrawing_the_tunnel_permission_closes_b_tunnels) {
  KV_NEED_SESSION();
  world_t& s = w();
  const ns_echo_server_t a_echo(s.network, network_t::machine_a);
  ASSERT_NE(a_echo.port(), 0);
  ASSERT_TRUE(forward_b_port_to(s, a_echo.port())) << session_report(s);
  // A connection held open through the tunnel while A's console user
  // switches the permission off, as the accept window's switch would.
  // The switch waits for the echo to be back on B: a switch before it
  // closes the tunnel with the bytes still on their way.
  tcp_exchange_t held;
  std::atomic<std::size_t> held_so_far{0};
  std::thread holder([&] {
    held = tcp_exchange(s.network, network_t::machine_b, forward_port, "held", 60000, false, true,
                        &held_so_far);
  });
  const bool opened =
      wait_until([&] { return a_echo.open_connections() == 1 && held_so_far.load() >= 4; }, 20000);
  EXPECT_TRUE(opened) << a_echo.open_connections() << " connections open on A, "
                      << held_so_far.load() << " bytes back on B";
  if (opened) {
    EXPECT_TRUE(a_types_line(s, "/permission off TCP tunneling")) << a_chat_input(s);
  }
  holder.join();
  EXPECT_TRUE(held.connected);
  EXPECT_EQ(held.got, "held");
  EXPECT_TRUE(held.closed) << session_report(s);
  EXPECT_TRUE(wait_until([&] { return a_echo.open_connections() == 0; }, 10000))
      << a_echo.open_connections() << " connections still open on A";
  EXPECT_NE(s.a.service_log().find("The local user switches permission TCP tunneling off"),
            std::string::npos)
      << describe(s.a);
  // Nothing reaches A's server any more: B's port is gone or closes at once.
  const int accepted_now = a_echo.accepted();
  const tcp_exchange_t after =
      tcp_exchange(s.network, network_t::machine_b, forward_port, "too late", 5000);
  EXPECT_TRUE(after.got.empty()) << after.got;
  EXPECT_TRUE(!after.connected || after.closed);
  EXPECT_EQ(a_echo.accepted(), accepted_now);
  // The chat stays the chat: the switch line never reached B.
  EXPECT_EQ(chat_logs(s.b.root()).find("/permission"), std::string::npos) << chat_logs(s.b.root());
  // Switched on again, the rules B sets next carry connections again.
  ASSERT_TRUE(a_types_line(s, "/permission on TCP tunneling")) << a_chat_input(s);
  EXPECT_TRUE(forward_b_port_to(s, a_echo.port())) << session_report(s);
}

}  // namespace
}  // namespace e2e
