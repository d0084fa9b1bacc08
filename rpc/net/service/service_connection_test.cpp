// Two RPC connection objects over combined sockets between two connection
// managers registered at one loopback test relay, each on its own fiber.

#include "rpc/net/service/service_connection.h"

#include <gtest/gtest.h>

#include <csignal>

#include "relay/nyx_socket_test_util.h"
#include "rpc/net/service/service_connection_test_util.h"

namespace quiver_impl::connection_test {
namespace {

namespace rc = quiver::rc;
using quiver::rpc_address_t;
using closed_t = std::vector<std::pair<std::uint64_t, std::uint32_t>>;

// The relay, two registered machines, B's listening socket, and the test
// fiber's runtime (the client apartments and both services live there).
struct rig_t {
  ::testing::test_relay_t& relay;
  machine_t a;
  machine_t b;
  tqnet::nyx_socket_ref_t listening;
  std::deque<fiber::msg_ref_t> mail;
  base::auto_acquire_t<fake_service_t> service_a{new fake_service_t()};
  base::auto_acquire_t<fake_service_t> service_b{new fake_service_t()};

  explicit rig_t(::testing::test_relay_t& r) : relay(r), a(settings_of(r)), b(settings_of(r)) {}

  bool start() {
    if (!pump_until([&] { return a.registered() && b.registered(); }, mail)) return false;
    listening =
        tqnet::nyx_socket_ref_t(new tqnet::nyx_socket_t(b.source.get(), tqnet::framing_none));
    listening->spawn_worker();
    return a.id() != b.id();
  }
  // A dials B, B answers with `accept`; true once both sides settled.
  bool connect(side_t& dial, side_t& answer, bool accept, std::uint64_t a_says = 0,
               std::uint64_t b_says = 0) {
    spawn_dial(dial, a, a_says ? a_says : a.id(), b.id(), service_a.get());
    if (!take_accept(listening.get(), mail)) return false;
    spawn_accept(answer, b, b_says ? b_says : b.id(), listening.get(), service_b.get(), accept);
    return pump_until(
        [&] { return dial.connect_code != 0xFFFFFFFFu && (answer.served || answer.ended); }, mail);
  }
  bool ended(const side_t& side) {
    return pump_until([&] { return side.ended; }, mail);
  }
  void finish() {
    if (listening) listening->join_worker();
    mail.clear();
  }
};

template <class F>
void with_rig(F body) {
  std::signal(SIGPIPE, SIG_IGN);
  register_all_transport_interfaces();
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  tqnet::test::run_test([&](fiber::scheduler_t&) {
    quiver::runtime_scope_t scope(rig_flags);
    rig_t rig(relay);
    ASSERT_TRUE(rig.start());
    body(rig);
    rig.finish();
  });
}

TEST(service_connection, hello_accept_storage_data_and_close_negotiation) {
  with_rig([](rig_t& rig) {
    side_t dial, answer;
    ASSERT_TRUE(rig.connect(dial, answer, true));
    EXPECT_EQ(dial.connect_code, 0u);
    ASSERT_TRUE(answer.handshake.received);
    EXPECT_EQ(answer.handshake.type, handshake_hello);
    EXPECT_EQ(answer.conn->peer_client_id(), rig.a.id());
    EXPECT_EQ(dial.conn->peer_client_id(), rig.b.id());
    // Through the transport's own record of the caller.
    EXPECT_EQ(answer.conn->transport_peer(), rig.a.id());
    const std::uint64_t a_id = rig.a.id();
    const std::uint64_t b_id = rig.b.id();
    EXPECT_TRUE(tqnet_service_connection_t::handover_acceptable(
        tqnet_handshake_packet_t(a_id, handshake_hello), *answer.conn->socket()));
    EXPECT_FALSE(tqnet_service_connection_t::handover_acceptable(
        tqnet_handshake_packet_t(a_id + 1, handshake_hello), *answer.conn->socket()));
    EXPECT_FALSE(tqnet_service_connection_t::handover_acceptable(
        tqnet_handshake_packet_t(a_id, handshake_accepted), *answer.conn->socket()));

    const auto to_b = proxy_of<i_tqnet_connection_t>(dial);
    const auto control_a = proxy_of<i_tqnet_service_connection_t>(dial);
    const auto control_b = proxy_of<i_tqnet_service_connection_t>(answer);
    ASSERT_TRUE(to_b && control_a && control_b);

    // A storage request and its reply; an id B never published gives the empty reference.
    const quiver::object_ref_t published{{1, 2, 3, b_id}, {5, 6}, 0x99, 0};
    rig.service_b->published.push_back({{7, 7}, published});
    EXPECT_EQ(to_b->get_storage_object({7, 7}), published);
    EXPECT_EQ(to_b->get_storage_object({8, 8}), quiver::object_ref_t{});
    EXPECT_EQ(rig.service_b->asked.size(), 2u);

    const auto info = proxy_of<i_tqnet_socket_info_t>(dial)->get_connection_info();
    // Through the relay, or directly once the peers found each other.
    EXPECT_TRUE(info.route == 1 || info.route == 2) << info.route;

    // Data frames reach the listener of their address, kind byte and address in front.
    base::auto_acquire_t<frame_listener_t> at_b(new frame_listener_t());
    base::auto_acquire_t<frame_listener_t> at_a(new frame_listener_t());
    const rpc_address_t client_b{11, 0, 12, 0};
    control_b->add_listener(client_b, at_b);
    control_a->add_listener({21, 0, 22, 0}, at_a);
    to_b->post(data_frame({99, 0, 99, 0}, 1));  // nobody there
    to_b->post(data_frame(client_b, 0xabcdef01));
    ASSERT_TRUE(pump_until([&] { return !at_b->received.empty(); }, rig.mail));
    ASSERT_EQ(at_b->received.size(), 1u);
    EXPECT_EQ(at_b->received[0].size(), 1u + 28 + 4);
    EXPECT_EQ(at_b->received[0].data()[0], frame_data);

    // A asks to close, B's service still has users and refuses.
    control_a->close(false);
    ASSERT_TRUE(pump_until([&] { return !rig.service_b->close_requests.empty(); }, rig.mail));
    EXPECT_EQ(rig.service_b->close_requests, std::vector<std::uint64_t>{a_id});
    EXPECT_TRUE(dial.conn->close_requested());
    control_b->reject_close();
    ASSERT_TRUE(pump_until([&] { return !rig.service_a->cancels.empty(); }, rig.mail));
    EXPECT_EQ(rig.service_a->cancels, std::vector<std::uint64_t>{b_id});
    EXPECT_FALSE(dial.conn->close_requested());
    // Still usable.
    EXPECT_EQ(to_b->get_storage_object({7, 7}), published);

    // Asked again, B has no users left and closes: both sides' listeners hear it once.
    control_a->close(false);
    ASSERT_TRUE(pump_until([&] { return rig.service_b->close_requests.size() == 2; }, rig.mail));
    control_b->close(true);
    ASSERT_TRUE(rig.ended(answer));
    ASSERT_TRUE(rig.ended(dial));
    ASSERT_TRUE(
        pump_until([&] { return !at_a->closed.empty() && !at_b->closed.empty(); }, rig.mail));
    EXPECT_EQ(at_b->closed, (closed_t{{a_id, rc::socket_closed}}));
    ASSERT_EQ(at_a->closed.size(), 1u);
    EXPECT_EQ(at_a->closed[0].first, b_id);
    EXPECT_NE(at_a->closed[0].second, 0u);
  });
}

TEST(service_connection, a_peer_going_away_fails_the_waiting_request_and_tells_listeners_once) {
  with_rig([](rig_t& rig) {
    side_t dial, answer;
    ASSERT_TRUE(rig.connect(dial, answer, true));
    ASSERT_EQ(dial.connect_code, 0u);
    // B's machine goes while A's request waits: it never answers.
    rig.service_b->on_request = [&](const guid_t&) { answer.conn->close(true); };
    const auto to_b = proxy_of<i_tqnet_connection_t>(dial);
    base::auto_acquire_t<frame_listener_t> at_a(new frame_listener_t());
    proxy_of<i_tqnet_service_connection_t>(dial)->add_listener({1, 0, 1, 0}, at_a);
    try {
      to_b->get_storage_object({7, 7});
      ADD_FAILURE() << "no exception";
    } catch (const quiver::except_t& e) {
      EXPECT_EQ(e.code(), rc::socket_closed);
    }
    ASSERT_TRUE(rig.ended(dial));
    ASSERT_TRUE(rig.ended(answer));
    ASSERT_TRUE(pump_until([&] { return !at_a->closed.empty(); }, rig.mail));
    pump_until([] { return false; }, rig.mail, 200);
    EXPECT_EQ(at_a->closed, (closed_t{{rig.b.id(), rc::socket_closed}}));
  });
}

TEST(service_connection, a_rejected_hello_gives_connection_rejected) {
  with_rig([](rig_t& rig) {
    side_t dial, answer;
    ASSERT_TRUE(rig.connect(dial, answer, false));
    EXPECT_EQ(dial.connect_code, rc::connection_rejected);
    EXPECT_TRUE(rig.ended(dial) && rig.ended(answer));
    EXPECT_FALSE(dial.served);
  });
}

TEST(service_connection, a_handshake_naming_another_machine_is_refused_both_ways) {
  with_rig([](rig_t& rig) {
    // A's hello claims a third machine's id: B does not take it.
    side_t dial, answer;
    ASSERT_TRUE(rig.connect(dial, answer, true, rig.a.id() + 1000));
    EXPECT_FALSE(answer.handshake.received);
    EXPECT_FALSE(answer.served);
    ASSERT_TRUE(rig.ended(answer) && rig.ended(dial));
    EXPECT_NE(dial.connect_code, 0u);

    // B's acceptance claims another id: A does not take it.
    side_t dial2, answer2;
    ASSERT_TRUE(rig.connect(dial2, answer2, true, 0, rig.b.id() + 1000));
    ASSERT_TRUE(pump_until([&] { return dial2.ended; }, rig.mail));
    EXPECT_EQ(dial2.connect_code, rc::e_fail);
    EXPECT_FALSE(dial2.served);
    ASSERT_TRUE(rig.ended(answer2));
  });
}

TEST(service_connection, dialling_an_offline_or_impossible_peer_gives_its_code) {
  with_rig([](rig_t& rig) {
    // Offline, and offline but wakeable: neither is a connection.
    for (std::uint32_t flags : {0x00u, 0x10u}) {
      rig.relay.override_peer(static_cast<std::uint32_t>(rig.b.id()),
                              ::testing::peer_override_t{true, flags, ""});
      side_t dial;
      spawn_dial(dial, rig.a, rig.a.id(), rig.b.id(), rig.service_a.get());
      ASSERT_TRUE(rig.ended(dial)) << flags;
      EXPECT_EQ(dial.connect_code, rc::client_id_offline) << flags;
    }
    // Ids beyond 32 bits name no machine and are not cut down to one.
    side_t wide;
    spawn_dial(wide, rig.a, rig.a.id(), rig.b.id() | (1ull << 32), rig.service_a.get());
    ASSERT_TRUE(rig.ended(wide));
    EXPECT_EQ(wide.connect_code, rc::invalid_client_id);
  });
}

}  // namespace
}  // namespace quiver_impl::connection_test
