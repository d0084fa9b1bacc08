#include "netservices/tunnel/tunnel_fibers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fiber/fiber.h"
#include "fiber/scheduler.h"
#include "fiber/test_helpers.h"
#include "net/packet_msg.h"
#include "netservices/tunnel/tcp_tunnel.h"
#include "netservices/tunnel/tunnel_test_util.h"
#include "protocol/peer/tunnel_packets.h"
#include "relay/vconn/send_buffer.h"

namespace app {
namespace {

using test::connect_to;
using test::echo_server;
using test::eventually;
using test::free_port;

struct no_script_t : i_tunnel_script_host_t {
  void run_script(const base::string_t&, bool, bool) override {}
  void stop_script() override {}
};

// One side's controller and fibers; what it pushes reaches the other
// side's controller as the peer's packets.
struct side_t : i_tunnel_link_t {
  side_t(bool incoming, tunnel_policy_t policy, tunnel_pump_limits_t limits = {},
         tunnel_budget_t* service = nullptr,
         std::uint32_t session_connections = tunnel_session_connections)
      : fibers(*this, shared, std::move(policy), limits, service, session_connections),
        tunnel(true, incoming, *this, script, fibers, shared) {}
  ~side_t() override {
    if (peer != nullptr) peer->peer = nullptr;
  }
  const void* source() const override { return this; }
  const void* buffer() const override { return this; }
  void push(const tqnet::packet_ref_t& packet, std::uint32_t) override {
    if (tqnet::packet_from_ref<tunnel_close_packet_t>(packet)) ++closes_sent;
    if (peer != nullptr) {
      EXPECT_TRUE(peer->tunnel.handle(deliver(packet)));
    }
  }
  fiber::msg_ref_t deliver(const tqnet::packet_ref_t& packet) {
    const std::uint16_t type = packet->header() >> 8;
    if (type == 0x33) return wrap<tunnel_open_packet_t>(packet);
    if (type == 0x34) return wrap<tunnel_data_packet_t>(packet);
    if (type == 0x35) return wrap<tunnel_close_packet_t>(packet);
    return wrap<tunnel_config_packet_t>(packet);
  }
  template <class P>
  fiber::msg_ref_t wrap(const tqnet::packet_ref_t& packet) {
    return tqnet::make_packet_msg<P>(peer, packet, 0, 0);
  }

  tunnel_shared_t shared;
  no_script_t script;
  tunnel_fibers_t fibers;
  tcp_tunnel_t tunnel;
  side_t* peer = nullptr;
  int closes_sent = 0;
};

struct pair_t {
  explicit pair_t(tunnel_policy_t controlled_policy = is_loopback_destination,
                  tunnel_pump_limits_t limits = {}, tunnel_budget_t* service = nullptr,
                  std::uint32_t session_connections = tunnel_session_connections)
      : controlling(false, is_loopback_destination, limits),
        controlled(true, controlled_policy, limits, service, session_connections) {
    controlling.peer = &controlled;
    controlled.peer = &controlling;
  }
  void start(const tcp_tunnel_map_t& map) {
    const permission_state_t granted(1 | 2 | 8);
    controlled.tunnel.on_permission(granted);
    controlling.tunnel.on_permission(granted);
    controlling.tunnel.set_rules(map, startup_script_config_t());
  }
  side_t controlling;
  side_t controlled;
};

TEST(tunnel_fibers, forward_rule_carries_a_mebibyte_each_way_and_closes_follow) {
  fiber::test::run_on_fiber([](fiber::scheduler_t&) {
    std::uint16_t echo_port = 0;
    fiber::fiber_ref_t echo = echo_server(echo_port);
    ASSERT_TRUE(eventually([&] { return echo_port != 0; }));
    {
      pair_t pair;
      const std::uint16_t tunnel_port = free_port();
      tcp_tunnel_map_t map;
      map.forward.set(tunnel_port, {"127.0.0.1", echo_port});
      pair.start(map);
      ASSERT_EQ(pair.controlling.tunnel.state(), tcp_tunnel_t::state_running);
      ASSERT_TRUE(eventually([&] { return pair.controlling.fibers.listening() == 1; }));
      tqnet::tcp_socket_ref_t client = connect_to(tunnel_port);
      std::string sent(1 << 20, '\0');
      for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7 + i / 251);
      std::string got(sent.size(), '\0');
      // Write and read in turns so neither end's buffers fill up.
      constexpr std::uint32_t turn = 65536;
      for (std::size_t at = 0; at < sent.size(); at += turn) {
        ASSERT_TRUE(result_is_success(client->write_all(sent.data() + at, turn, 5000)));
        ASSERT_TRUE(result_is_success(client->read_all(got.data() + at, turn, 5000)));
      }
      EXPECT_TRUE(got == sent);
      // Our end reaches the far end as the end of its direction; the echo
      // server's own end comes back the same way, once each.
      client->shutdown_write();
      EXPECT_TRUE(eventually([&] { return pair.controlled.closes_sent == 1; }));
      char byte;
      std::uint32_t n = 0;
      EXPECT_TRUE(eventually([&] { return !result_is_success(client->read(&byte, 1, n)); }));
      fiber::sleep(50);
      EXPECT_EQ(pair.controlling.closes_sent, 1);
      EXPECT_EQ(pair.controlled.closes_sent, 1);
    }
    echo->join();
  });
}

TEST(tunnel_fibers, withdrawn_permission_and_refused_destination_close_the_connection) {
  fiber::test::run_on_fiber([](fiber::scheduler_t&) {
    std::uint16_t echo_port = 0;
    fiber::fiber_ref_t echo = echo_server(echo_port);
    ASSERT_TRUE(eventually([&] { return echo_port != 0; }));
    for (const bool refuse : {false, true}) {
      SCOPED_TRACE(refuse);
      pair_t pair(refuse ? tunnel_policy_t([](const base::string_t&) { return false; })
                         : tunnel_policy_t(is_loopback_destination));
      const std::uint16_t tunnel_port = free_port();
      tcp_tunnel_map_t map;
      map.forward.set(tunnel_port, {"127.0.0.1", echo_port});
      pair.start(map);
      ASSERT_TRUE(eventually([&] { return pair.controlling.fibers.listening() == 1; }));
      tqnet::tcp_socket_ref_t client = connect_to(tunnel_port);
      if (!refuse) {
        ASSERT_TRUE(result_is_success(client->write_all("ping", 4, 5000)));
        char pong[4];
        ASSERT_TRUE(result_is_success(client->read_all(pong, 4, 5000)));
        pair.controlled.tunnel.on_permission(permission_state_t(1 | 8));
        EXPECT_EQ(pair.controlled.tunnel.state(), tcp_tunnel_t::state_waiting);
      }
      // Either way the client's connection ends.
      char byte;
      std::uint32_t n = 0;
      EXPECT_TRUE(eventually([&] {
        const result_t r = client->read(&byte, 1, n);
        return !result_is_success(r);
      }));
    }
    echo->join();
  });
}

bool echoes(tqnet::tcp_socket_t& client, const std::string& text) {
  if (!result_is_success(client.write_all(text.data(), text.size(), 5000))) return false;
  std::string got(text.size(), '\0');
  return result_is_success(client.read_all(got.data(), got.size(), 5000)) && got == text;
}

// Runs `body` on a fiber beside an echo server on loopback.
template <class F>
void with_echo_server(F body) {
  fiber::test::run_on_fiber([&](fiber::scheduler_t&) {
    std::uint16_t echo_port = 0;
    fiber::fiber_ref_t echo = echo_server(echo_port);
    ASSERT_TRUE(eventually([&] { return echo_port != 0; }));
    body(echo_port);
    echo->join();
  });
}

TEST(tunnel_fibers, a_backward_rule_listens_on_the_controlled_side_and_connects_back) {
  with_echo_server([](std::uint16_t echo_port) {
    pair_t pair;
    const std::uint16_t tunnel_port = free_port();
    tcp_tunnel_map_t map;
    map.backward.set(tunnel_port, {"127.0.0.1", echo_port});
    pair.start(map);
    ASSERT_TRUE(eventually([&] { return pair.controlled.fibers.listening() == 1; }));
    EXPECT_EQ(pair.controlling.fibers.listening(), 0u);
    tqnet::tcp_socket_ref_t client = connect_to(tunnel_port);
    EXPECT_TRUE(echoes(*client, "from the controlled machine back"));
    client->close();
    EXPECT_TRUE(eventually([&] { return pair.controlled.closes_sent == 1; }));
  });
}

TEST(tunnel_fibers, the_controlled_side_listens_on_at_most_the_first_sixty_four_ports) {
  fiber::test::run_on_fiber([](fiber::scheduler_t&) {
    // Another test's socket may take one of seventy ports between the draw
    // and the listen; that round is drawn again, a bounded number of times.
    std::uint32_t listening = 0;
    for (int round = 0; round < 4 && listening != tunnel_listen_ports; ++round) {
      pair_t pair;
      tcp_tunnel_map_t map;
      const std::uint32_t wanted = tunnel_listen_ports + 6;
      for (int tries = 0; tries < 1000 && map.backward.size() < wanted; ++tries) {
        map.backward.set(free_port(), {"127.0.0.1", 9});
      }
      ASSERT_EQ(map.backward.size(), wanted);
      pair.start(map);
      ASSERT_TRUE(eventually([&] { return pair.controlled.fibers.listening() != 0; }));
      listening = pair.controlled.fibers.listening();
      ASSERT_LE(listening, tunnel_listen_ports);
    }
    EXPECT_EQ(listening, tunnel_listen_ports);
  });
}

TEST(tunnel_fibers, both_tables_at_once_share_every_packet_and_room_notice_safely) {
  with_echo_server([](std::uint16_t echo_port) {
    pair_t pair;
    const std::uint16_t forward_port = free_port();
    const std::uint16_t backward_port = free_port();
    tcp_tunnel_map_t map;
    map.forward.set(forward_port, {"127.0.0.1", echo_port});
    map.backward.set(backward_port, {"127.0.0.1", echo_port});
    pair.start(map);
    // Each side runs a server and a client fiber: every packet and room
    // notice goes to both of them.
    ASSERT_TRUE(eventually([&] {
      return pair.controlling.fibers.listening() == 1 && pair.controlled.fibers.listening() == 1;
    }));
    tqnet::tcp_socket_ref_t out = connect_to(forward_port);
    tqnet::tcp_socket_ref_t back = connect_to(backward_port);
    EXPECT_TRUE(echoes(*out, "forward"));
    EXPECT_TRUE(echoes(*back, "backward"));
    for (const std::uint32_t open_queues : {2u, 3u}) {
      for (side_t* side : {&pair.controlling, &pair.controlled}) {
        EXPECT_FALSE(side->tunnel.handle(fiber::msg_ref_t(new tqnet::block_limit_msg_t(
            reinterpret_cast<tqnet::send_buffer_t*>(side), open_queues))));
      }
    }
    EXPECT_TRUE(echoes(*out, "after the notices"));
    EXPECT_TRUE(echoes(*back, "both ways"));
  });
}

tqnet::tcp_socket_ref_t listening_on(const char* address_text, std::uint16_t port) {
  base::ip_address_t address;
  EXPECT_TRUE(address.parse(address_text));
  tqnet::tcp_socket_ref_t socket(new tqnet::tcp_socket_t);
  if (!result_is_success(socket->listen_address(address, port))) return tqnet::tcp_socket_ref_t();
  return socket;
}

std::uint16_t port_of(tqnet::tcp_socket_t& listener) {
  base::ip_address_t local;
  std::uint16_t port = 0;
  listener.local_address(local, port);
  return port;
}

bool connects(const char* address_text, std::uint16_t port) {
  base::ip_address_t address;
  EXPECT_TRUE(address.parse(address_text));
  tqnet::tcp_socket_ref_t socket(new tqnet::tcp_socket_t);
  return result_is_success(
      socket->connect_address(address, port, base::deadline_t::starting_now(5000)));
}

TEST(tunnel_fibers, listeners_take_the_rules_loopback_family_and_fall_back_to_v6) {
  fiber::test::run_on_fiber([](fiber::scheduler_t&) {
    if (!listening_on("::1", 0)) GTEST_SKIP() << "no IPv6 loopback here";
    std::uint16_t echo_port = 0;
    fiber::fiber_ref_t echo = echo_server(echo_port);
    ASSERT_TRUE(eventually([&] { return echo_port != 0; }));
    {
      pair_t pair;
      // A host name listens on 127.0.0.1, here taken, so on ::1; a rule to
      // ::1 listens there only; a rule to an IPv4 address whose port is
      // taken is not served.
      const std::uint16_t by_name = free_port();
      const tqnet::tcp_socket_ref_t taken = listening_on("127.0.0.1", by_name);
      ASSERT_TRUE(taken);
      const std::uint16_t v6_only = free_port();
      const std::uint16_t v4_taken = free_port();
      const tqnet::tcp_socket_ref_t taken_too = listening_on("127.0.0.1", v4_taken);
      ASSERT_TRUE(taken_too);
      tcp_tunnel_map_t map;
      map.forward.set(by_name, {"localhost", echo_port});
      map.forward.set(v6_only, {"::1", echo_port});
      map.forward.set(v4_taken, {"127.0.0.1", echo_port});
      pair.start(map);
      ASSERT_TRUE(eventually([&] { return pair.controlling.fibers.listening() == 2; }));
      tqnet::tcp_socket_ref_t client(new tqnet::tcp_socket_t);
      base::ip_address_t v6;
      ASSERT_TRUE(v6.parse("::1"));
      ASSERT_TRUE(result_is_success(
          client->connect_address(v6, by_name, base::deadline_t::starting_now(5000))));
      EXPECT_TRUE(echoes(*client, "over ::1"));
      EXPECT_FALSE(connects("127.0.0.1", v6_only));
      EXPECT_TRUE(connects("::1", v6_only));
      EXPECT_FALSE(connects("::1", v4_taken));
    }
    echo->join();
  });
}

// The next connection of `listener` (bounded); null when none came.
tqnet::tcp_socket_ref_t accepted_from(tqnet::tcp_socket_t& listener) {
  tqnet::tcp_socket_ref_t socket;
  eventually([&] {
    if (socket) return true;
    tqnet::tcp_socket_ref_t attempt(new tqnet::tcp_socket_t);
    if (result_is_success(attempt->accept(listener))) socket = attempt;
    return socket != nullptr;
  });
  return socket;
}

TEST(tunnel_fibers, a_second_connect_with_the_same_id_takes_the_later_data) {
  fiber::test::run_on_fiber([](fiber::scheduler_t&) {
    const tqnet::tcp_socket_ref_t first = listening_on("127.0.0.1", 0);
    const tqnet::tcp_socket_ref_t second = listening_on("127.0.0.1", 0);
    ASSERT_TRUE(first && second);
    const std::uint16_t first_port = port_of(*first);
    const std::uint16_t second_port = port_of(*second);
    pair_t pair;
    tcp_tunnel_map_t map;
    map.forward.set(free_port(), {"127.0.0.1", first_port});
    map.forward.set(free_port(), {"127.0.0.1", second_port});
    pair.start(map);
    ASSERT_EQ(pair.controlled.tunnel.state(), tcp_tunnel_t::state_serving);
    // The controlling side announces one id twice.
    const std::uint64_t id = 0x1234567800000001ull;
    pair.controlling.push(
        tqnet::packet_ref_t(new tunnel_open_packet_t("127.0.0.1", first_port, id)), 2);
    tqnet::tcp_socket_ref_t one = accepted_from(*first);
    ASSERT_TRUE(one);
    pair.controlling.push(
        tqnet::packet_ref_t(new tunnel_open_packet_t("127.0.0.1", second_port, id)), 2);
    tqnet::tcp_socket_ref_t two = accepted_from(*second);
    ASSERT_TRUE(two);
    const char text[] = "later";
    pair.controlling.push(tqnet::packet_ref_t(new tunnel_data_packet_t(
                              0, id, base::auto_blob_t(text, sizeof text - 1))),
                          2);
    char got[sizeof text - 1];
    ASSERT_TRUE(result_is_success(two->read_all(got, sizeof got, 5000)));
    EXPECT_EQ(std::string(got, sizeof got), "later");
    fiber::sleep(50);
    // The older connection ends, and says nothing under the id it lost.
    char byte = 0;
    std::uint32_t n = 0;
    EXPECT_TRUE(eventually([&] { return !result_is_success(one->read(&byte, 1, n)); }));
    EXPECT_EQ(pair.controlled.closes_sent, 0);
  });
}

TEST(tunnel_fibers, forward_listeners_take_loopback_only) {
  fiber::test::run_on_fiber([](fiber::scheduler_t&) {
    pair_t pair;
    const std::uint16_t by_address = free_port();
    const std::uint16_t by_name = free_port();
    tcp_tunnel_map_t map;
    map.forward.set(by_address, {"127.0.0.1", 9});
    map.forward.set(by_name, {"db.internal", 9});
    pair.start(map);
    ASSERT_TRUE(eventually([&] { return pair.controlling.fibers.listening() == 2; }));
    for (const std::uint16_t port : {by_address, by_name}) {
      SCOPED_TRACE(port);
      EXPECT_TRUE(connects("127.0.0.1", port));
      // Another address of this machine (here one more of loopback's) finds
      // nothing: a listener on every address would take it.
      EXPECT_FALSE(connects("127.0.0.2", port));
    }
  });
}

TEST(tunnel_fibers, a_peer_connect_needs_the_backward_rules_host_and_port) {
  fiber::test::run_on_fiber([](fiber::scheduler_t&) {
    const tqnet::tcp_socket_ref_t allowed = listening_on("127.0.0.1", 0);
    const tqnet::tcp_socket_ref_t other = listening_on("127.0.0.1", 0);
    ASSERT_TRUE(allowed && other);
    const std::uint16_t allowed_port = port_of(*allowed);
    const std::uint16_t other_port = port_of(*other);
    // The policy lets every loopback host through: only the rules refuse.
    pair_t pair;
    tcp_tunnel_map_t map;
    map.forward.set(free_port(), {"127.0.0.1", allowed_port});
    pair.start(map);
    ASSERT_EQ(pair.controlled.tunnel.state(), tcp_tunnel_t::state_serving);
    struct case_t {
      const char* host;
      std::uint16_t port;
      bool allowed;
    };
    std::uint64_t id = 0x1234567800000000ull;
    for (const case_t c :
         {case_t{"127.0.0.1", other_port, false}, case_t{"localhost", allowed_port, false},
          case_t{"127.0.0.1", allowed_port, true}}) {
      SCOPED_TRACE(testing::Message() << c.host << ":" << c.port);
      const int closes = pair.controlled.closes_sent;
      pair.controlling.push(tqnet::packet_ref_t(new tunnel_open_packet_t(c.host, c.port, ++id)), 2);
      if (c.allowed) {
        EXPECT_TRUE(accepted_from(*allowed));
        EXPECT_EQ(pair.controlled.closes_sent, closes);
      } else {
        EXPECT_TRUE(eventually([&] { return pair.controlled.closes_sent == closes + 1; }));
      }
    }
    fiber::sleep(50);
    tqnet::tcp_socket_ref_t stray(new tqnet::tcp_socket_t);
    EXPECT_FALSE(result_is_success(stray->accept(*other)));
  });
}

TEST(tunnel_fibers, peer_connections_beyond_the_sessions_or_the_services_bound_are_refused) {
  for (const bool service_bound : {false, true}) {
    SCOPED_TRACE(service_bound ? "service bound" : "session bound");
    fiber::test::run_on_fiber([&](fiber::scheduler_t&) {
      const tqnet::tcp_socket_ref_t destination = listening_on("127.0.0.1", 0);
      ASSERT_TRUE(destination);
      const std::uint16_t port = port_of(*destination);
      tunnel_budget_t service(service_bound ? 3 : 100);
      {
        pair_t pair(is_loopback_destination, {}, &service, service_bound ? 100 : 3);
        tcp_tunnel_map_t map;
        map.forward.set(free_port(), {"127.0.0.1", port});
        pair.start(map);
        const std::uint64_t tag = 0x1234567800000000ull;
        for (std::uint64_t i = 1; i <= 5; ++i) {
          pair.controlling.push(
              tqnet::packet_ref_t(new tunnel_open_packet_t("127.0.0.1", port, tag | i)), 2);
        }
        // Two refused at once, each with its close; three connect.
        EXPECT_TRUE(eventually([&] { return pair.controlled.closes_sent == 2; }));
        std::vector<tqnet::tcp_socket_ref_t> accepted;
        for (int i = 0; i < 3; ++i) accepted.push_back(accepted_from(*destination));
        for (const auto& socket : accepted) EXPECT_TRUE(socket);
        EXPECT_EQ(service.open(), 3u);
        // One ends (the peer closes it): its place is free again. The three
        // connect at once, so which accepted socket is the first is open.
        pair.controlling.push(tqnet::packet_ref_t(new tunnel_close_packet_t(tag | 1)), 2);
        std::vector<bool> ended(accepted.size(), false);
        const auto ends = [&] {
          int count = 0;
          for (std::size_t i = 0; i < accepted.size(); ++i) {
            char byte = 0;
            std::uint32_t n = 0;
            if (!ended[i] && !result_is_success(accepted[i]->read(&byte, 1, n))) ended[i] = true;
            count += ended[i] ? 1 : 0;
          }
          return count;
        };
        EXPECT_TRUE(eventually([&] { return ends() == 1; }));
        fiber::sleep(20);
        pair.controlling.push(
            tqnet::packet_ref_t(new tunnel_open_packet_t("127.0.0.1", port, tag | 6)), 2);
        EXPECT_TRUE(accepted_from(*destination));
        EXPECT_EQ(pair.controlled.closes_sent, 2);
        EXPECT_EQ(ends(), 1);
      }
      EXPECT_EQ(service.open(), 0u);
    });
  }
}

// Reads until the end of the stream (bounded); what came.
std::string read_to_end(tqnet::tcp_socket_t& socket, int pause_ms = 0) {
  std::string got;
  std::vector<char> buffer(65536);
  for (int idle = 0; idle < 4000; ++idle) {
    std::uint32_t n = 0;
    if (!result_is_success(socket.read(buffer.data(), buffer.size(), n))) return got;
    if (n == 0) {
      fiber::sleep(1);
      continue;
    }
    got.append(buffer.data(), n);
    idle = 0;
    if (pause_ms != 0) fiber::sleep(pause_ms);
  }
  ADD_FAILURE() << "no end of stream after " << got.size() << " bytes";
  return got;
}

// A server of one connection on loopback: `serve` gets the accepted socket.
template <class F>
fiber::fiber_ref_t one_connection_server(std::uint16_t& port, F serve) {
  return fiber::spawn_child(fiber::current_scheduler(), [&port, serve] {
    tqnet::tcp_socket_ref_t listener(new tqnet::tcp_socket_t);
    EXPECT_TRUE(result_is_success(listener->listen_address(test::loopback(), 0)));
    base::ip_address_t local;
    listener->local_address(local, port);
    tqnet::tcp_socket_ref_t client = accepted_from(*listener);
    if (client) serve(*client);
  });
}

TEST(tunnel_fibers, a_slow_reader_slows_the_sender_and_a_server_closing_first_is_read_whole) {
  fiber::test::run_on_fiber([](fiber::scheduler_t&) {
    // Small bounds, so that without the window the far end's write bound
    // ends the connection long before the bytes are through.
    tunnel_pump_limits_t limits;
    limits.window = 256 << 10;
    limits.credit_quantum = 64 << 10;
    limits.write_bound = 512 << 10;
    std::string bulk(6 << 20, '\0');
    for (std::size_t i = 0; i < bulk.size(); ++i) bulk[i] = static_cast<char>(i * 13 + i / 4093);
    std::uint16_t server_port = 0;
    fiber::fiber_ref_t server = one_connection_server(server_port, [&](tqnet::tcp_socket_t& peer) {
      EXPECT_TRUE(result_is_success(peer.write_all(bulk.data(), bulk.size(), 60000)));
      peer.close();
    });
    ASSERT_TRUE(eventually([&] { return server_port != 0; }));
    pair_t pair(is_loopback_destination, limits);
    const std::uint16_t tunnel_port = free_port();
    tcp_tunnel_map_t map;
    map.forward.set(tunnel_port, {"127.0.0.1", server_port});
    pair.start(map);
    ASSERT_TRUE(eventually([&] { return pair.controlling.fibers.listening() == 1; }));
    tqnet::tcp_socket_ref_t client = connect_to(tunnel_port);
    // Slow at first: a pause after every read of the first mebibyte or so.
    std::string got;
    std::vector<char> buffer(16384);
    for (int i = 0; i < 64; ++i) {
      ASSERT_TRUE(result_is_success(client->read_all(buffer.data(), buffer.size(), 5000)));
      got.append(buffer.data(), buffer.size());
      fiber::sleep(5);
    }
    got += read_to_end(*client);
    EXPECT_EQ(got.size(), bulk.size());
    EXPECT_TRUE(got == bulk);
    client->close();
    EXPECT_TRUE(eventually([&] { return pair.controlling.closes_sent == 1; }));
    EXPECT_EQ(pair.controlled.closes_sent, 1);
    server->join();
  });
}

TEST(tunnel_fibers, a_client_that_half_closes_gets_the_answer) {
  fiber::test::run_on_fiber([](fiber::scheduler_t&) {
    std::uint16_t server_port = 0;
    // Answers once the request has ended, then closes.
    fiber::fiber_ref_t server = one_connection_server(server_port, [](tqnet::tcp_socket_t& peer) {
      const std::string request = read_to_end(peer);
      const std::string answer = "got " + std::to_string(request.size()) + " bytes";
      EXPECT_TRUE(result_is_success(peer.write_all(answer.data(), answer.size(), 5000)));
      peer.close();
    });
    ASSERT_TRUE(eventually([&] { return server_port != 0; }));
    pair_t pair;
    const std::uint16_t tunnel_port = free_port();
    tcp_tunnel_map_t map;
    map.forward.set(tunnel_port, {"127.0.0.1", server_port});
    pair.start(map);
    ASSERT_TRUE(eventually([&] { return pair.controlling.fibers.listening() == 1; }));
    tqnet::tcp_socket_ref_t client = connect_to(tunnel_port);
    const std::string request(100000, 'r');
    ASSERT_TRUE(result_is_success(client->write_all(request.data(), request.size(), 5000)));
    client->shutdown_write();
    EXPECT_EQ(read_to_end(*client), "got 100000 bytes");
    server->join();
  });
}

}  // namespace
}  // namespace app
