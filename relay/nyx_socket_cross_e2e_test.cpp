// Two clients dial each other at the same moment with the direct flag: both
// virtual connections share one managed connection per peer, and both pairs
// of sockets stay up after their switch to the punched link. Each end's
// managed connection is made by its own dial: the ends must still agree on
// which of them selects the link.

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "relay/nyx_socket_test_clients.h"

namespace tqnet {
namespace {

using client_t = test::socket_client_t;
using test::poll_until;
using test::wait_event;

bool switched(nyx_socket_t& socket) {
  return socket.route_kind() == nyx_socket_t::route_direct && !socket.switching();
}

TEST(nyx_socket_cross_e2e, crossing_direct_dials_both_survive_the_switch) {
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  const std::string text = test::settings_of(relay);
  test::run_test([&](fiber::scheduler_t&) {
    client_t a(text), b(text);
    ASSERT_TRUE(poll_until([&] { return a.registered() && b.registered(); }));
    nyx_socket_ref_t listen_a = a.listening_socket(), listen_b = b.listening_socket();
    nyx_socket_ref_t a_calls = a.socket(), b_calls = b.socket();
    a_calls->connect(net_address_t(b.id()), 0x01);
    b_calls->connect(net_address_t(a.id()), 0x01);
    ASSERT_TRUE(wait_event(listen_b.get(), "accept_msg_t"));
    ASSERT_TRUE(wait_event(listen_a.get(), "accept_msg_t"));
    nyx_socket_ref_t b_answers = b.socket(), a_answers = a.socket();
    ASSERT_TRUE(b_answers->start_accept(*listen_b));
    ASSERT_TRUE(a_answers->start_accept(*listen_a));
    ASSERT_TRUE(wait_event(a_calls.get(), "connect_msg_t"));
    ASSERT_TRUE(wait_event(b_calls.get(), "connect_msg_t"));
    // One managed connection per end, and one end of the two selects.
    ASSERT_EQ(a.manager->managed_conns().entries().size(), 1u);
    ASSERT_EQ(b.manager->managed_conns().entries().size(), 1u);
    auto role_of = [](client_t& c) {
      return static_cast<managed_client_conn_t*>(
                 c.manager->managed_conns().entries()[0].connection.get())
          ->role();
    };
    EXPECT_NE(role_of(a), role_of(b));
    nyx_socket_t* all[] = {a_calls.get(), b_answers.get(), b_calls.get(), a_answers.get()};
    EXPECT_TRUE(poll_until([&] {
      for (nyx_socket_t* s : all)
        if (!switched(*s)) return false;
      return true;
    }));
    test::settle();
    for (nyx_socket_t* s : all) {
      s->write_framed_packet("ping", 4);
    }
    EXPECT_EQ(test::payload_text(wait_event(b_answers.get(), "data_msg_t", 3000)), "ping");
    EXPECT_EQ(test::payload_text(wait_event(a_calls.get(), "data_msg_t", 3000)), "ping");
    EXPECT_EQ(test::payload_text(wait_event(a_answers.get(), "data_msg_t", 3000)), "ping");
    EXPECT_EQ(test::payload_text(wait_event(b_calls.get(), "data_msg_t", 3000)), "ping");
    for (nyx_socket_t* s : all) EXPECT_FALSE(wait_event(s, "close_msg_t", 10));
    for (nyx_socket_t* s : all) s->join_worker();
    listen_a->join_worker();
    listen_b->join_worker();
  });
}

}  // namespace
}  // namespace tqnet
