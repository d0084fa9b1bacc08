// Two clients in one process punch a direct link over loopback: each has a
// relay link (its port shared by the punch listeners), a plain listening
// socket, the candidates of its own end and a managed connection for the
// other's certificate. The links meet by simultaneous open or on a
// listener; both ends report the one the opener marked, with the right
// fingerprint, and a virtual connection then carries data both ways. A
// wrong fingerprint leaves both ends without a link.

#include <gtest/gtest.h>

#include "relay/peer/managed_conn.h"
#include "relay/peer/peer_test_util.h"
#include "relay/peer/tcp_puncher_test_util.h"

namespace tqnet {
namespace {

using test::alice;
using test::bob;
using test::loopback_v4;
using test::peer_side_t;
using test::vconn_rig_t;
using test::wait_until;
using test::punch::fast_timing;

bool no_interfaces(base::network_interface_list_t&) { return true; }

std::uint16_t free_port() {
  tcp_socket_ref_t probe(new tcp_socket_t);
  probe->listen_address(loopback_v4, 0);
  base::ip_address_t ip;
  std::uint16_t port = 0;
  probe->local_address(ip, port);
  return port;
}

// One client: relay link up, listening, its managed connection started.
struct client_t {
  client_t(fiber::scheduler_t& scheduler, peer_side_t& self, const peer_side_t& peer,
           std::uint8_t role, std::uint32_t peer_id, bool with_listener = true)
      : rig(scheduler, self) {
    rig.listening.set_interface_source(&no_interfaces);
    if (with_listener) {
      rig.owner.port = free_port();
      rig.listening.start_listening();
      wait_until([&] { return rig.listening.is_active(false); });
    }
    rig.link_up(net_address_t(loopback_v4, rig.link_port));
    punch_port = rig.conn->request_punch_port();
    managed = new managed_client_conn_t(&rig.owner.table, net_address_t(peer_id), role,
                                        self.context, peer.fingerprint, "test");
    managed->puncher()->set_timing(fast_timing());
    rig.owner.managed = managed;
    managed->add_listener(fiber::fiber_ref_t(fiber::current()));
    managed->start();
  }
  ~client_t() {
    rig.owner.managed.reset();
    managed.reset();
  }
  ip_endpoint_list_t candidates() {
    return rig.listening.local_punch_candidates(rig.conn->relay_address(),
                                                rig.conn->local_address());
  }

  vconn_rig_t rig;
  std::uint16_t punch_port = 0;
  managed_client_conn_ref_t managed;
};

// Exchanges candidates and expectations as the two combined sockets do.
void punch(client_t& opener, client_t& acceptor) {
  opener.rig.listening.expect_punched_peer(acceptor.rig.conn->relay_address(), 0);
  acceptor.rig.listening.expect_punched_peer(opener.rig.conn->relay_address(), 1);
  fiber::sleep(5);  // the managed actors run
  opener.managed->set_candidates(opener.punch_port, acceptor.candidates());
  acceptor.managed->set_candidates(acceptor.punch_port, opener.candidates());
}

// Both managed connections' first notice, connect or close.
void wait_both(client_t& a, client_t&, fiber::msg_ref_t& from_a, fiber::msg_ref_t& from_b) {
  for (int i = 0; i < 2; ++i) {
    fiber::msg_ref_t msg = test::receive_matching(
        [](const fiber::msg_ref_t& m) {
          return fiber::msg_cast<packet_conn_t::connect_msg_t>(m) ||
                 fiber::msg_cast<packet_conn_t::close_msg_t>(m);
        },
        8000);
    if (!msg) return;
    auto* event = fiber::msg_cast<packet_conn_t::conn_event_msg_t>(msg);
    (event->connection == a.managed.get() ? from_a : from_b) = msg;
  }
}

TEST(peer_punching, two_clients_punch_a_link_and_carry_a_virtual_connection) {
  for (int round = 0; round < 2; ++round) {
    test::run_on_fiber([](fiber::scheduler_t& scheduler) {
      client_t a(scheduler, alice(), bob(), tcp_puncher_t::role_opener, 2002, false);
      client_t b(scheduler, bob(), alice(), tcp_puncher_t::role_acceptor, 1001, false);
      ASSERT_NE(a.punch_port, 0);
      ASSERT_EQ(a.punch_port, a.rig.link_port);
      punch(a, b);
      fiber::msg_ref_t from_a, from_b;
      wait_both(a, b, from_a, from_b);
      ASSERT_TRUE(fiber::msg_cast<packet_conn_t::connect_msg_t>(from_a));
      ASSERT_TRUE(fiber::msg_cast<packet_conn_t::connect_msg_t>(from_b));
      EXPECT_TRUE(a.managed->peer_fingerprint() == bob().fingerprint);
      EXPECT_TRUE(b.managed->peer_fingerprint() == alice().fingerprint);
      base::ip_address_t ip;
      std::uint16_t a_local = 0, a_remote = 0, b_local = 0, b_remote = 0;
      a.managed->get_socket()->local_address(ip, a_local);
      a.managed->get_socket()->remote_address(ip, a_remote);
      b.managed->get_socket()->local_address(ip, b_local);
      b.managed->get_socket()->remote_address(ip, b_remote);
      EXPECT_EQ(a_local, b_remote);
      EXPECT_EQ(a_remote, b_local);

      // A virtual connection on the punched link, data both ways.
      listener_scope_t listening(&b.rig.owner.table);
      tag_scope_t a_tag(&a.rig.owner.table);
      tag_scope_t b_tag(&b.rig.owner.table);
      result_t opened;
      std::uint16_t b_id = 0;
      fiber::fiber_ref_t opener = fiber::spawn_child(
          &scheduler, [&] { opened = a.managed->open_vconn(a_tag.tag(), b_id); });
      fiber::msg_ref_t held = test::receive_matching([](const fiber::msg_ref_t& m) {
        return fiber::msg_cast<client_conn_t::vconn_accept_msg_t>(m) != nullptr;
      });
      auto* request = fiber::msg_cast<client_conn_t::vconn_accept_msg_t>(held);
      ASSERT_TRUE(request);
      std::uint16_t a_id = 0;
      EXPECT_TRUE(
          result_is_success(b.managed->accept_vconn(request->request_id, b_tag.tag(), a_id)));
      EXPECT_EQ(a_id, a_tag.tag());
      ASSERT_TRUE(wait_until([&] { return b_id != 0; }));
      EXPECT_EQ(b_id, b_tag.tag());
      const std::uint8_t ping[] = {0, 'p'};
      const std::uint8_t pong[] = {0, 'q'};
      EXPECT_TRUE(a.managed->send_blob(a_tag.tag(), b_id, base::auto_blob_t(ping, 2)));
      EXPECT_TRUE(b.managed->send_blob(b_tag.tag(), a_id, base::auto_blob_t(pong, 2)));
      std::string seen_by_a, seen_by_b;
      for (int i = 0; i < 2; ++i) {
        held = test::receive_matching([](const fiber::msg_ref_t& m) {
          return fiber::msg_cast<packet_conn_t::recv_msg_t>(m) != nullptr;
        });
        auto* data = fiber::msg_cast<packet_conn_t::recv_msg_t>(held);
        ASSERT_TRUE(data);
        (data->connection == a.managed.get() ? seen_by_a : seen_by_b) = data->data.to_hex().c_str();
      }
      EXPECT_EQ(seen_by_b, "0070");
      EXPECT_EQ(seen_by_a, "0071");
      opener->join();
    });
  }
}

TEST(peer_punching, a_wrong_fingerprint_leaves_both_without_a_link) {
  test::run_on_fiber([](fiber::scheduler_t& scheduler) {
    peer_side_t mallory("mallory");
    client_t a(scheduler, alice(), mallory, tcp_puncher_t::role_opener, 2002);
    client_t b(scheduler, bob(), alice(), tcp_puncher_t::role_acceptor, 1001);
    punch(a, b);
    fiber::msg_ref_t from_a, from_b;
    wait_both(a, b, from_a, from_b);
    auto* closed_a = fiber::msg_cast<packet_conn_t::close_msg_t>(from_a);
    auto* closed_b = fiber::msg_cast<packet_conn_t::close_msg_t>(from_b);
    ASSERT_TRUE(closed_a && closed_b);
    EXPECT_EQ(closed_a->result, result_t::from_result_code(result_unknown));
    EXPECT_EQ(closed_b->result, result_t::from_result_code(result_unknown));
    // The relay links stay up.
    EXPECT_EQ(a.rig.conn->state(), packet_conn_t::state_connected);
    EXPECT_EQ(b.rig.conn->state(), packet_conn_t::state_connected);
  });
}

}  // namespace
}  // namespace tqnet
