#pragma once
// Loopback helpers of the tunnel tests: a free port, an echo server fiber,
// a client socket, and a bounded wait. On a fiber of the scheduler.

#include <gtest/gtest.h>

#include <vector>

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

// A free loopback port (free a moment ago).
inline std::uint16_t free_port() {
  tqnet::tcp_socket_ref_t probe(new tqnet::tcp_socket_t);
  EXPECT_TRUE(result_is_success(probe->listen_address(loopback(), 0)));
  base::ip_address_t local;
  std::uint16_t port = 0;
  probe->local_address(local, port);
  return port;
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
