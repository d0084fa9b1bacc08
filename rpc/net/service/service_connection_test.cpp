// Two RPC connection objects over combined sockets between two connection
// managers registered at one loopback test relay, each on its own fiber.

#include "rpc/net/service/service_connection.h"

#include <gtest/gtest.h>

#include <csignal>

#include "fiber/test_helpers.h"
#include "relay/socket/nyx_socket_test_util.h"
#include "rpc/apartments/apartment_base.h"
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
  bool ended(const side_t& side, std::uint32_t limit_ms = 10000) {
    return pump_until([&] { return side.ended; }, mail, limit_ms);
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

TEST(service_connection, a_request_from_the_peer_is_served_while_one_waits) {
  with_rig([](rig_t& rig) {
    side_t dial, answer;
    ASSERT_TRUE(rig.connect(dial, answer, true));
    ASSERT_EQ(dial.connect_code, 0u);
    const quiver::object_ref_t at_a{{1, 0, 1, rig.a.id()}, {5, 6}, 0xA, 0};
    const quiver::object_ref_t at_b{{2, 0, 2, rig.b.id()}, {5, 6}, 0xB, 0};
    rig.service_a->published.push_back({{8, 8}, at_a});
    rig.service_b->published.push_back({{7, 7}, at_b});
    // B's service, asked by A, first asks A back on the same connection:
    // A's connection, itself waiting, answers it, then gets its own reply.
    quiver::object_ref_t nested;
    rig.service_b->on_request = [&](const guid_t& id) {
      if (id == guid_t{7, 7}) nested = answer.conn->get_storage_object({8, 8});
    };
    EXPECT_EQ(proxy_of<i_tqnet_connection_t>(dial)->get_storage_object({7, 7}), at_b);
    EXPECT_EQ(nested, at_a);
    EXPECT_EQ(dial.conn->pending_count(), 0u);
    EXPECT_EQ(answer.conn->pending_count(), 0u);
    proxy_of<i_tqnet_service_connection_t>(answer)->close(true);
    ASSERT_TRUE(rig.ended(answer) && rig.ended(dial));
  });
}

TEST(service_connection, requests_bouncing_between_the_peers_end_at_the_depth_bound) {
  with_rig([](rig_t& rig) {
    side_t dial, answer;
    ASSERT_TRUE(rig.connect(dial, answer, true));
    ASSERT_EQ(dial.connect_code, 0u);
    // Each side's service answers a request by asking the other side first.
    int depth_a = 0, depth_b = 0;
    rig.service_a->on_request = [&](const guid_t& id) {
      ++depth_a;
      dial.conn->get_storage_object(id);
    };
    rig.service_b->on_request = [&](const guid_t& id) {
      ++depth_b;
      answer.conn->get_storage_object(id);
    };
    EXPECT_EQ(proxy_of<i_tqnet_connection_t>(dial)->get_storage_object({7, 7}),
              quiver::object_ref_t{});
    EXPECT_EQ(depth_b, tqnet_service_connection_t::max_request_depth);
    EXPECT_EQ(depth_a, tqnet_service_connection_t::max_request_depth);
    EXPECT_EQ(dial.conn->pending_count(), 0u);
    EXPECT_EQ(answer.conn->pending_count(), 0u);
    // The connection still serves.
    rig.service_b->on_request = nullptr;
    rig.service_b->published.push_back({{7, 7}, {{2, 0, 2, rig.b.id()}, {5, 6}, 0xB, 0}});
    EXPECT_EQ(proxy_of<i_tqnet_connection_t>(dial)->get_storage_object({7, 7}).object, 0xBu);
    proxy_of<i_tqnet_service_connection_t>(answer)->close(true);
    ASSERT_TRUE(rig.ended(answer) && rig.ended(dial));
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

TEST(service_connection, a_dial_whose_peer_never_answers_the_hello_fails_in_time) {
  with_rig([](rig_t& rig) {
    // B takes the link and A's hello, then holds the link without a word.
    bool release = false, held = false, b_ended = false;
    side_t dial;
    spawn_dial(dial, rig.a, rig.a.id(), rig.b.id(), rig.service_a.get(), 300);
    ASSERT_TRUE(take_accept(rig.listening.get(), rig.mail));
    fiber::spawn(fiber::current_scheduler(), [&] {
      {
        quiver::runtime_scope_t scope(rig_flags);
        const tqnet_service_connection_ref_t conn(new tqnet_service_connection_t(
            rig_flags, rig.b.id(), rig.service_b.get(), rig.service_b.get()));
        conn->accept(rig.b.manager.get(), rig.listening.get());
        held = conn->wait_handshake().received;
        for (int i = 0; i < 1000 && !release; ++i) fiber::sleep(10);
      }
      b_ended = true;
    });
    EXPECT_TRUE(rig.ended(dial, 5000));
    EXPECT_EQ(dial.connect_code, rc::e_fail);
    EXPECT_FALSE(dial.served);
    EXPECT_TRUE(held);
    release = true;
    EXPECT_TRUE(pump_until([&] { return b_ended; }, rig.mail));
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

TEST(service_connection, a_transport_that_names_another_machine_than_the_one_dialled_is_refused) {
  with_rig([](rig_t& rig) {
    // A dials machine A, and the relay answers for it with B's record: the
    // link reaches B, whom A did not dial, and A says no hello to it.
    ::testing::peer_override_t other;
    other.client_id = static_cast<std::uint32_t>(rig.b.id());
    rig.relay.override_peer(static_cast<std::uint32_t>(rig.a.id()), other);
    side_t dial, answer;
    spawn_dial(dial, rig.a, rig.a.id(), rig.a.id(), rig.service_a.get());
    ASSERT_TRUE(take_accept(rig.listening.get(), rig.mail));
    spawn_accept(answer, rig.b, rig.b.id(), rig.listening.get(), rig.service_b.get(), true);
    ASSERT_TRUE(rig.ended(dial));
    EXPECT_EQ(dial.connect_code, rc::e_fail);
    EXPECT_FALSE(dial.served);
    ASSERT_TRUE(rig.ended(answer));
    EXPECT_FALSE(answer.handshake.received);
    EXPECT_FALSE(answer.served);
    // No data went through the virtual connection: A said no hello.
    for (const ::testing::frame_record_t& frame : rig.relay.frames()) {
      EXPECT_FALSE(frame.from_client && frame.tag != 0)
          << "a data frame of " << frame.raw.size() << " bytes on link " << frame.link;
    }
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

TEST(service_connection, a_handed_over_connection_serves_only_the_transports_peer) {
  with_rig([](rig_t& rig) {
    // The service process's connection fiber: it builds the socket and the
    // send buffer, reads the first packet, and hands the connection over.
    auto hand_over = [&rig](side_t& side, bool name_the_caller) {
      fiber::spawn(fiber::current_scheduler(), [&side, &rig, name_the_caller] {
        {
          quiver::runtime_scope_t scope(rig_flags);
          tqnet::nyx_socket_ref_t socket(
              new tqnet::nyx_socket_t(rig.b.source.get(), tqnet::framing_varint));
          socket->set_receiving(true);
          tqnet::send_buffer_ref_t buffer(new tqnet::send_buffer_t(socket.get(), true));
          register_handshake_packet(*buffer);
          if (!socket->start_accept(*rig.listening)) return;
          const quiver::dispatcher_ref_t host = quiver::get_runtime()->get_host();
          fiber::msg_ref_t first;
          while (!first && host->wait(0) != quiver::wait_quit) {
            first = quiver::query<quiver::i_runtime_host_t>(host.get())->take_message();
          }
          const auto packet = handshake_from(first, buffer.get());
          if (packet && tqnet_service_connection_t::handover_acceptable(*packet, *socket)) {
            side.handshake = {true, packet->handshake_type};
            const std::uint64_t peer = packet->client_id + (name_the_caller ? 0 : 1);
            side.conn = tqnet_service_connection_ref_t(
                new tqnet_service_connection_t(rig_flags, rig.b.id(), peer, rig.service_b.get(),
                                               rig.service_b.get(), socket, buffer));
            side.conn->send_accept();
            side.serve();
            side.conn.reset();
          }
        }
        side.ended = true;
      });
    };
    side_t dial, over;
    spawn_dial(dial, rig.a, rig.a.id(), rig.b.id(), rig.service_a.get());
    ASSERT_TRUE(take_accept(rig.listening.get(), rig.mail));
    hand_over(over, true);
    ASSERT_TRUE(
        pump_until([&] { return dial.connect_code != 0xFFFFFFFFu && over.served; }, rig.mail));
    EXPECT_EQ(dial.connect_code, 0u);
    rig.service_b->published.push_back({{7, 7}, {{1, 2, 3, rig.b.id()}, {5, 6}, 0x42, 0}});
    EXPECT_EQ(proxy_of<i_tqnet_connection_t>(dial)->get_storage_object({7, 7}).object, 0x42u);
    proxy_of<i_tqnet_service_connection_t>(over)->close(true);
    ASSERT_TRUE(rig.ended(over) && rig.ended(dial));

    // Handed over under another machine's id: nothing is served, the caller is not connected.
    side_t dial2, wrong;
    spawn_dial(dial2, rig.a, rig.a.id(), rig.b.id(), rig.service_a.get());
    ASSERT_TRUE(take_accept(rig.listening.get(), rig.mail));
    hand_over(wrong, false);
    // A fault that lets it serve must not keep the test waiting for the
    // harness's time-out: it is ended here and reported.
    if (!rig.ended(wrong, 3000)) {
      ADD_FAILURE() << "a connection handed over under another machine's id is served";
      if (const auto control = proxy_of<i_tqnet_service_connection_t>(wrong)) control->close(true);
    }
    ASSERT_TRUE(rig.ended(wrong) && rig.ended(dial2));
    EXPECT_TRUE(wrong.handshake.received);
    EXPECT_NE(dial2.connect_code, 0u);
  });
}

TEST(service_connection, a_client_logging_out_is_told_to_the_peer_and_the_last_one_closes) {
  with_rig([](rig_t& rig) {
    side_t dial, answer;
    ASSERT_TRUE(rig.connect(dial, answer, true));
    ASSERT_EQ(dial.connect_code, 0u);
    base::auto_acquire_t<frame_listener_t> at_a(new frame_listener_t());
    proxy_of<i_tqnet_service_connection_t>(dial)->add_listener({1, 0, 1, 0}, at_a);

    // A client apartment of B's machine on a fiber of its own uses the
    // connection until `leave`, then goes.
    struct client_t {
      rpc_address_t address;
      bool joined = false;
      bool leave = false;
      bool gone = false;
    };
    auto spawn_client = [&](client_t& c) {
      fiber::spawn(fiber::current_scheduler(), [&c, &answer] {
        {
          quiver::runtime_scope_t scope(rig_flags);
          auto* apartment =
              static_cast<apartment_base_t*>(scope.runtime()->get_rpc_apartment(kind_inproc).get());
          c.address = apartment->get_rpc_address();
          base::auto_acquire_t<frame_listener_t> mine(new frame_listener_t());
          proxy_of<i_tqnet_service_connection_t>(answer)->add_listener(c.address, mine);
          // The call is a post: B's use of the listener is counted here
          // before the apartment may close.
          std::deque<fiber::msg_ref_t> kept;
          pump_until(
              [&] {
                return !answer.conn || (answer.conn->listeners().entries.count(c.address) != 0 &&
                                        apartment->exported_references() > 0);
              },
              kept);
          c.joined = true;
          pump_until([&] { return c.leave; }, kept);
        }
        c.gone = true;
      });
    };
    client_t first, second;
    spawn_client(first);
    spawn_client(second);
    ASSERT_TRUE(pump_until([&] { return first.joined && second.joined; }, rig.mail));

    first.leave = true;
    ASSERT_TRUE(pump_until([&] { return first.gone && !at_a->logouts.empty(); }, rig.mail));
    ASSERT_EQ(at_a->logouts.size(), 1u);
    const rpc_address_t told = at_a->logouts[0].address;
    EXPECT_EQ(told.thread_id, first.address.thread_id);
    EXPECT_EQ(told.fiber_id, first.address.fiber_id);
    EXPECT_NE(told.process_id, 0u);
    EXPECT_EQ(told.network_id, rig.b.id());
    // A connected client holds the connection open.
    EXPECT_FALSE(answer.ended);
    EXPECT_EQ(answer.conn->listeners().entries.size(), 1u);

    // The last client goes: B closes, and A's listener hears that once.
    second.leave = true;
    ASSERT_TRUE(rig.ended(answer) && rig.ended(dial));
    ASSERT_TRUE(pump_until([&] { return second.gone && !at_a->closed.empty(); }, rig.mail));
    EXPECT_EQ(at_a->closed.size(), 1u);
  });
}

TEST(service_connection, mail_that_arrives_while_dialling_comes_back_in_order) {
  with_rig([](rig_t& rig) {
    std::vector<std::string> after;
    std::uint32_t code = 0xFFFFFFFFu;
    bool ended = false;
    const fiber::fiber_ref_t dialler = fiber::spawn(fiber::current_scheduler(), [&] {
      {
        quiver::runtime_scope_t scope(rig_flags);
        tqnet_service_connection_ref_t conn(new tqnet_service_connection_t(
            rig_flags, rig.a.id(), rig.b.id(), rig.service_a.get(), rig.service_a.get()));
        code = conn->connect(rig.a.manager.get());
        const quiver::dispatcher_ref_t host = quiver::get_runtime()->get_host();
        const auto runtime_host = quiver::query<quiver::i_runtime_host_t>(host.get());
        while (after.size() < 2 && host->wait(0) != quiver::wait_quit) {
          if (fiber::msg_ref_t msg = runtime_host->take_message())
            after.push_back(fiber::test::tag_of(msg));
        }
        conn->close(true);
      }
      ended = true;
    });
    fiber::post(dialler.get(), fiber::test::tag("one"));
    fiber::post(dialler.get(), fiber::test::tag("two"));
    side_t answer;
    ASSERT_TRUE(take_accept(rig.listening.get(), rig.mail));
    spawn_accept(answer, rig.b, rig.b.id(), rig.listening.get(), rig.service_b.get(), true);
    ASSERT_TRUE(pump_until([&] { return ended; }, rig.mail));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(after, (std::vector<std::string>{"one", "two"}));
    ASSERT_TRUE(rig.ended(answer));
  });
}

TEST(service_connection, without_a_socket_requests_fail_and_the_description_is_empty) {
  register_all_transport_interfaces();
  tqnet::test::run_test([](fiber::scheduler_t&) {
    quiver::runtime_scope_t scope(rig_flags);
    base::auto_acquire_t<fake_service_t> service(new fake_service_t());
    tqnet_service_connection_ref_t conn(
        new tqnet_service_connection_t(rig_flags, 10, 20, service.get(), service.get()));
    const connection_info_t info = conn->get_connection_info();
    EXPECT_EQ(info.route, 0);
    EXPECT_FALSE(info.peer_is_local);
    EXPECT_TRUE(info.peer_address.empty() && info.cipher.empty());
    auto fails_disconnected = [](const std::function<void()>& call) {
      try {
        call();
      } catch (const quiver::except_t& e) {
        return e.code() == rc::rpc_e_disconnected;
      }
      return false;
    };
    EXPECT_TRUE(fails_disconnected([&] { conn->get_storage_object({1, 1}); }));
    EXPECT_TRUE(fails_disconnected([&] { conn->close(false); }));
    conn->post(data_frame({1, 0, 0, 0}, 1));  // dropped
    conn->reject_close();
    // An accepting connection without an accept listener cannot accept.
    tqnet_service_connection_ref_t passive(
        new tqnet_service_connection_t(rig_flags, 10, service.get(), service.get()));
    try {
      passive->accept(nullptr, nullptr);
      ADD_FAILURE() << "no exception";
    } catch (const quiver::except_t& e) {
      EXPECT_EQ(e.code(), rc::socket_error);
    }
  });
}

}  // namespace
}  // namespace quiver_impl::connection_test
