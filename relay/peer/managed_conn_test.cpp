// The managed connection on the accepting side: the socket that accepts a
// virtual connection starts a new managed connection and hands it the
// candidates (or a punched link) in the same turn, before its actor ran.

#include "relay/peer/managed_conn.h"

#include <gtest/gtest.h>

#include "fiber/scheduler.h"
#include "net/net_test_util.h"
#include "net/packet_channel.h"
#include "net/packets/packet_aliases.h"
#include "net/tcp_socket.h"
#include "relay/peer/peer_link.h"
#include "relay/peer/peer_test_util.h"

namespace tqnet {
namespace {

using test::alice;
using test::bob;
using test::loopback_v4;
using test::wait_until;

const result_t success = result_t::from_result_code(result_success);
constexpr std::uint32_t wait_ms = 5000;

managed_client_conn_ref_t bobs_acceptor(vconn_routing_t* table) {
  managed_client_conn_ref_t conn(
      new managed_client_conn_t(table, net_address_t(1001u), tcp_puncher_t::role_acceptor,
                                bob().context, alice().fingerprint, "test"));
  tcp_puncher_t::timing_t timing;
  timing.step_ms = 3000;
  timing.grace_ms = 150;
  timing.select_wait_ms = 3000;
  conn->puncher()->set_timing(timing);
  return conn;
}

TEST(managed_client_conn, candidates_given_right_after_start_reach_the_puncher) {
  test::run_on_fiber([](fiber::scheduler_t&) {
    vconn_routing_t table;
    // A listener that never accepts: the connect completes in the backlog
    // and the attempt stays in its TLS step.
    tcp_socket_ref_t listener(new tcp_socket_t);
    ASSERT_EQ(listener->listen_address(loopback_v4, 0), success);
    base::ip_address_t ip;
    std::uint16_t port = 0;
    ASSERT_TRUE(listener->local_address(ip, port));
    ip_endpoint_t candidate;
    candidate.kind = 1;
    candidate.address = loopback_v4;
    candidate.port = port;

    managed_client_conn_ref_t conn = bobs_acceptor(&table);
    conn->add_listener(fiber::fiber_ref_t(fiber::current()));
    conn->start();
    conn->set_candidates(0, {candidate});
    tcp_puncher_t* puncher = conn->puncher();
    ASSERT_NE(puncher, nullptr);
    EXPECT_TRUE(wait_until([&] { return puncher->running_attempts() > 0; }, 2000));
    conn->join();
  });
}

TEST(managed_client_conn, a_link_taken_right_after_start_reaches_the_puncher) {
  test::run_on_fiber([](fiber::scheduler_t& scheduler) {
    vconn_routing_t table;
    tcp_socket_ref_t listener(new tcp_socket_t);
    ASSERT_EQ(listener->listen_address(loopback_v4, 0), success);
    base::ip_address_t ip;
    std::uint16_t port = 0;
    ASSERT_TRUE(listener->local_address(ip, port));

    // Alice dials and announces a managed link; Bob's accept path secures it.
    peer_link_t alices;
    result_t dialed;
    fiber::fiber_ref_t dialer = fiber::spawn_child(&scheduler, [&] {
      tcp_socket_ref_t socket(new tcp_socket_t);
      dialed = socket->connect_address(loopback_v4, port, base::deadline_t::starting_now(wait_ms));
      if (result_is_success(dialed))
        dialed = secure_peer_link(stream_ref_t(socket), true, *alice().context,
                                  tcp_puncher_t::hello_flag_managed, "alice", wait_ms, alices);
      if (alices.stream) alices.stream->detach();
    });
    fiber::msg_ref_t m = test::receive_matching([&](const fiber::msg_ref_t& msg) {
      return stream_event<tcp_socket_t::accept_msg_t>(listener.get(), msg) != nullptr;
    });
    ASSERT_TRUE(m);
    tcp_socket_ref_t accepted(new tcp_socket_t);
    ASSERT_EQ(accepted->accept(*listener), success);
    peer_link_t bobs;
    ASSERT_EQ(secure_peer_link(stream_ref_t(accepted), false, *bob().context,
                               tcp_puncher_t::hello_flag_managed, "bob", wait_ms, bobs),
              success);
    dialer->join();
    ASSERT_EQ(dialed, success);

    managed_client_conn_ref_t conn = bobs_acceptor(&table);
    conn->add_listener(fiber::fiber_ref_t(fiber::current()));
    conn->start();
    conn->take_accepted(bobs.stream, bobs.fingerprint);

    // Alice selects the link: Bob's managed connection comes up on it.
    alices.stream->attach();
    packet_channel_ref_t channel(new packet_channel_t(alices.stream.get(), true));
    channel->send_packet(0, punch_select_packet_t());
    fiber::msg_ref_t up = test::receive_matching(
        [](const fiber::msg_ref_t& msg) {
          return fiber::msg_cast<packet_conn_t::connect_msg_t>(msg) != nullptr;
        },
        wait_ms);
    EXPECT_TRUE(up);
    EXPECT_TRUE(conn->peer_fingerprint() == alice().fingerprint);
    conn->join();
    channel.reset();
  });
}

}  // namespace
}  // namespace tqnet
