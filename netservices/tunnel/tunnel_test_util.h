#pragma once
// Loopback helpers of the tunnel tests: a free port, an echo server fiber,
// a client socket, and a bounded wait. On a fiber of the scheduler.

#include <gtest/gtest.h>

#include <vector>

#include "base/crypto/random.h"
#include "fiber/fiber.h"
#include "fiber/scheduler.h"
#include "net/tcp_socket.h"

namespace app::test {

inline base::ip_address_t loopback() {
  base::ip_address_t address;
  EXPECT_TRUE(address.parse("127.0.0.1"));
  return address;
}

template <class F>
bool eventually(F done) {
  for (int i = 0; i < 2000 && !done(); ++i) fiber::sleep(5);
  return done();
}

// A loopback port free on 127.0.0.1 and ::1 a moment ago. Drawn below the
// kernel's ephemeral range: a port the kernel handed out and took back may
// be handed to another test's socket before ours listens on it.
inline std::uint16_t free_port() {
  constexpr std::uint16_t first = 20000;
  constexpr std::uint16_t count = 12000;
  base::ip_address_t v6;
  EXPECT_TRUE(v6.parse("::1"));
  for (int tries = 0; tries < 500; ++tries) {
    const auto port = static_cast<std::uint16_t>(first + base::random_below(count));
    tqnet::tcp_socket_ref_t v4_probe(new tqnet::tcp_socket_t);
    if (!result_is_success(v4_probe->listen_address(loopback(), port))) continue;
    tqnet::tcp_socket_ref_t v6_probe(new tqnet::tcp_socket_t);
    if (result_is_success(v6_probe->listen_address(v6, port))) return port;
    // A machine without IPv6 loopback has no ::1 to clash on.
    tqnet::tcp_socket_ref_t any_v6(new tqnet::tcp_socket_t);
    if (!result_is_success(any_v6->listen_address(v6, 0))) return port;
  }
  ADD_FAILURE() << "no free loopback port below the ephemeral range";
  return 0;
}

// Echoes every byte of every connection until asked to quit.
inline fiber::fiber_ref_t echo_server(std::uint16_t& port) {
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

inline tqnet::tcp_socket_ref_t connect_to(std::uint16_t port) {
  tqnet::tcp_socket_ref_t socket(new tqnet::tcp_socket_t);
  EXPECT_TRUE(result_is_success(
      socket->connect_address(loopback(), port, base::deadline_t::starting_now(5000))));
  return socket;
}

// Null while nothing listens on the port yet.
inline tqnet::tcp_socket_ref_t connect_to_quietly(std::uint16_t port) {
  tqnet::tcp_socket_ref_t socket(new tqnet::tcp_socket_t);
  if (!result_is_success(
          socket->connect_address(loopback(), port, base::deadline_t::starting_now(5000)))) {
    return tqnet::tcp_socket_ref_t();
  }
  return socket;
}

}  // namespace app::test
