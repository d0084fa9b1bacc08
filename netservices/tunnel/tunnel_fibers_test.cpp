#include "netservices/tunnel/tunnel_fibers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fiber/fiber.h"
#include "fiber/scheduler.h"
#include "fiber/test_helpers.h"
#include "net/packet_msg.h"
#include "netservices/tunnel/tcp_tunnel.h"
#include "protocol/peer/tunnel_packets.h"

namespace app {
namespace {

base::ip_address_t loopback() {
  base::ip_address_t address;
  EXPECT_TRUE(address.parse("127.0.0.1"));
  return address;
}

template <class F>
bool eventually(F done) {
  for (int i = 0; i < 2000 && !done(); ++i) fiber::sleep(5);
  return done();
}

struct no_script_t : i_tunnel_script_host_t {
  void run_script(const base::string_t&, bool, bool) override {}
  void stop_script() override {}
};

// One side's controller and fibers; what it pushes reaches the other
// side's controller as the peer's packets.
struct side_t : i_tunnel_link_t {
  side_t(bool incoming, tunnel_policy_t policy)
      : fibers(*this, shared, std::move(policy)),
        tunnel(true, incoming, *this, script, fibers, shared) {}
  ~side_t() override {
    if (peer != nullptr) peer->peer = nullptr;
  }
  const void* source() const override { return this; }
  const void* buffer() const override { return this; }
  void push(const tqnet::packet_ref_t& packet, std::uint32_t) override {
    if (tqnet::packet_from_ref<tcp_tunnel_close_packet_t>(packet)) ++closes_sent;
    if (peer != nullptr) {
      EXPECT_TRUE(peer->tunnel.handle(deliver(packet)));
    }
  }
  fiber::msg_ref_t deliver(const tqnet::packet_ref_t& packet) {
    const std::uint16_t type = packet->header() >> 8;
    if (type == 0x33) return wrap<tcp_tunnel_connect_packet_t>(packet);
    if (type == 0x34) return wrap<tcp_tunnel_data_packet_t>(packet);
    if (type == 0x35) return wrap<tcp_tunnel_close_packet_t>(packet);
    return wrap<tcp_tunnel_request_packet_t>(packet);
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

// A free loopback port (free a moment ago).
std::uint16_t free_port() {
  tqnet::tcp_socket_ref_t probe(new tqnet::tcp_socket_t);
  EXPECT_TRUE(result_is_success(probe->listen_address(loopback(), 0)));
  base::ip_address_t local;
  std::uint16_t port = 0;
  probe->local_address(local, port);
  return port;
}

// Echoes every byte of every connection until asked to quit.
fiber::fiber_ref_t echo_server(std::uint16_t& port) {
  return fiber::spawn_child(fiber::current_scheduler(), [&port] {
    tqnet::tcp_socket_ref_t listener(new tqnet::tcp_socket_t);
    EXPECT_TRUE(result_is_success(listener->listen_address(loopback(), 0)));
    base::ip_address_t local;
    listener->local_address(local, port);
    std::vector<tqnet::tcp_socket_ref_t> clients;
    for (;;) {
      const fiber::msg_ref_t msg = fiber::receive(true);
      if (!msg) return;
      if (tqnet::stream_event<tqnet::tcp_socket_t::accept_msg_t>(listener.get(), msg)) {
        tqnet::tcp_socket_ref_t client(new tqnet::tcp_socket_t);
        if (!result_is_success(client->accept(*listener))) continue;
        client->want_readable();
        clients.push_back(client);
        continue;
      }
      for (auto& client : clients) {
        if (!client || !tqnet::stream_event<tqnet::stream_t::readable_msg_t>(client.get(), msg)) {
          continue;
        }
        char buffer[65536];
        std::uint32_t got = 0;
        if (!result_is_success(client->read(buffer, sizeof buffer, got))) {
          client->close();  // the tunnel's end went
          client = tqnet::tcp_socket_ref_t();
          continue;
        }
        if (got != 0) {
          EXPECT_TRUE(result_is_success(client->write_all(buffer, got, 5000)));
        }
        client->want_readable();
      }
    }
  });
}

struct pair_t {
  explicit pair_t(tunnel_policy_t controlled_policy = is_loopback_destination)
      : controlling(false, is_loopback_destination), controlled(true, controlled_policy) {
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

tqnet::tcp_socket_ref_t connect_to(std::uint16_t port) {
  tqnet::tcp_socket_ref_t socket(new tqnet::tcp_socket_t);
  EXPECT_TRUE(result_is_success(
      socket->connect_address(loopback(), port, base::deadline_t::starting_now(5000))));
  return socket;
}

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
      // Our close reaches the far end, which answers nothing back.
      client->close();
      EXPECT_TRUE(eventually([&] { return pair.controlling.closes_sent == 1; }));
      fiber::sleep(50);
      EXPECT_EQ(pair.controlled.closes_sent, 0);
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

}  // namespace
}  // namespace app
