#include "app/forwarding/client_request_router.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "base/wire/wire_test_util.h"
#include "fiber/scheduler.h"
#include "fiber/test_helpers.h"
#include "net/net_test_util.h"
#include "net/tls_test_util.h"
#include "protocol/service/forwarded_packets.h"
#include "relay/link/main_relay_conn.h"
#include "relay/link/relay_test_util.h"
#include "relay/link/test_relay_client_test_util.h"
#include "testing/test_relay.h"

namespace app {
namespace {

const std::uint8_t token_bytes[] = {1, 2, 3};

invitation_state_packet_t rejected_invitation() {
  return invitation_state_packet_t(invitation_state_packet_t::rejected,
                                   base::auto_blob_t(token_bytes, 3), 42, 0, "");
}

// Keeps what the router would have sent.
class recording_sender_t : public i_client_request_sender_t {
 public:
  result_t send_client_request(std::uint32_t client_id, std::uint32_t packet_id,
                               const base::auto_blob_t& payload) override {
    sent_to = client_id;
    sent_id = packet_id;
    sent = std::vector<std::uint8_t>(payload.data(), payload.data() + payload.size());
    return result_t::from_result_code(result_success);
  }
  std::uint32_t sent_to = 0;
  std::uint32_t sent_id = 0;
  std::vector<std::uint8_t> sent;
};

tqnet::packet_3a_t notification(std::uint32_t sender, std::uint32_t packet_id,
                                const std::vector<std::uint8_t>& payload) {
  return tqnet::packet_3a_t(
      sender, packet_id,
      base::auto_blob_t(payload.data(), static_cast<std::uint32_t>(payload.size())));
}

TEST(client_request_router, sends_little_endian_and_routes_only_registered_ids) {
  recording_sender_t sender;
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    client_request_router_t router(&sender);
    EXPECT_TRUE(result_is_success(router.send_request(1234, rejected_invitation())));
    EXPECT_EQ(sender.sent_to, 1234u);
    EXPECT_EQ(sender.sent_id, 0u);
    const auto little =
        base::test::hex("00 00 0000000000000000 03000000 010203 02 2a00000000000000 00 00000000");
    EXPECT_EQ(sender.sent, little);

    fiber::fiber_ref_t invitations = fiber::spawn_child(
        fiber::current_scheduler(), [] { fiber::receive(true); }, "invitations");
    router.claim<invitation_state_packet_t>(invitations);

    struct case_t {
      const char* what;
      std::uint32_t packet_id;
      std::vector<std::uint8_t> payload;
      bool to_claimer;
    };
    const case_t cases[] = {
        {"claimed id", 0, little, true},
        {"id field and payload disagree", 5, little, false},
        {"no factory for the id", 9, base::test::hex("09 00"), false},
        {"other revision", 0, base::test::hex("00 01 0000000000000000 00000000"), false},
        {"short data", 0, base::test::hex("00 00 00000000"), false},
        {"empty payload", 0, {}, false},
    };
    for (const case_t& c : cases) {
      SCOPED_TRACE(c.what);
      router.on_client_notification(notification(777, c.packet_id, c.payload));
      const std::size_t queued = invitations->has_messages() ? 1 : 0;
      EXPECT_EQ(queued, c.to_claimer ? 1u : 0u);
      EXPECT_FALSE(fiber::current()->has_messages());
      if (!queued) continue;
      fiber::msg_ref_t msg = invitations->pop_message(false);
      auto* received = fiber::msg_cast<req_received_msg_t>(msg);
      ASSERT_NE(received, nullptr);
      EXPECT_EQ(received->client_id, 777u);
      auto* packet = dynamic_cast<invitation_state_packet_t*>(received->packet.get());
      ASSERT_NE(packet, nullptr);
      EXPECT_EQ(packet->value, 42u);
    }

    // Registered without a fiber: the fiber that takes the notification.
    router.claim<invitation_state_packet_t>(fiber::fiber_ref_t());
    router.on_client_notification(notification(778, 0, little));
    EXPECT_FALSE(invitations->has_messages());
    ASSERT_TRUE(fiber::current()->has_messages());
    const fiber::msg_ref_t own_msg = fiber::current()->pop_message(false);
    auto* own = fiber::msg_cast<req_received_msg_t>(own_msg);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->client_id, 778u);
    router.release(0);
    router.on_client_notification(notification(779, 0, little));
    EXPECT_FALSE(fiber::current()->has_messages());
    fiber::post(invitations.get(), fiber::test::tag("end"));
    invitations->join();
  });
}

// A second client identity: the relay tells clients apart by certificate.
tqnet::tls_context_ref_t second_client_context(const ::testing::test_relay_t& relay) {
  static const tqnet::test::test_identity_t client =
      tqnet::test::make_self_signed_identity("second client");
  tqnet::tls_context_ref_t context(new tqnet::tls_context_t);
  context->set_credentials(client.key, client.cert);
  context->add_trusted_certificate(
      base::auto_acquire_t<base::certificate_t>(new base::certificate_t(relay.ca_pem().c_str())));
  return context;
}

// Waits on the calling fiber (bounded) until `done` holds.
template <class F>
bool settle(F done) {
  for (int round = 0; round < 400 && !done(); ++round) fiber::sleep(25);
  return done();
}

TEST(client_request_router, an_invitation_state_crosses_the_loopback_relay_between_two_clients) {
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  auto store_a = tqnet::test::settings_store(tqnet::test::relay_client_settings(relay, "r1"));
  auto store_b = tqnet::test::settings_store(tqnet::test::relay_client_settings(relay, "r1"));
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    tqnet::main_relay_conn_ref_t a(new tqnet::main_relay_conn_t(
        nullptr, store_a.get(), tqnet::test::relay_client_context(relay), "", "test"));
    tqnet::main_relay_conn_ref_t b(new tqnet::main_relay_conn_t(
        nullptr, store_b.get(), second_client_context(relay), "", "test"));
    // B's main fiber is this one: its notifications arrive here.
    b->events().set_client_notification_target(fiber::fiber_ref_t(fiber::current()));
    a->start();
    b->start();
    auto id_of = [](config::config_provider_t& store) {
      base::string_t value;
      store.get(tqnet::main_relay_conn_t::key_id, value);
      return std::string(value.c_str());
    };
    ASSERT_TRUE(settle([&] {
      return relay.clients().size() == 2 && !id_of(*store_a).empty() && !id_of(*store_b).empty() &&
             a->state() == tqnet::packet_conn_t::state_connected &&
             b->state() == tqnet::packet_conn_t::state_connected;
    }));
    const std::uint32_t id_a = static_cast<std::uint32_t>(std::stoul(id_of(*store_a)));
    const std::uint32_t id_b = static_cast<std::uint32_t>(std::stoul(id_of(*store_b)));
    ASSERT_NE(id_a, id_b);

    client_request_router_t sender(a);
    client_request_router_t receiver(b);
    fiber::fiber_ref_t invitations = fiber::spawn_child(
        fiber::current_scheduler(), [] { fiber::receive(true); }, "invitation_service");
    receiver.claim<invitation_state_packet_t>(invitations);

    EXPECT_TRUE(result_is_success(sender.send_request(id_b, rejected_invitation())));
    fiber::msg_ref_t msg = tqnet::test::receive_matching([](const fiber::msg_ref_t& m) {
      return fiber::msg_cast<tqnet::client_notification_msg_t>(m) != nullptr;
    });
    auto* note = fiber::msg_cast<tqnet::client_notification_msg_t>(msg);
    ASSERT_NE(note, nullptr);
    receiver.on_client_notification(*note->packet);
    ASSERT_TRUE(invitations->has_messages());
    const fiber::msg_ref_t received_msg = invitations->pop_message(false);
    auto* received = fiber::msg_cast<req_received_msg_t>(received_msg);
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(received->client_id, id_a);
    auto* packet = dynamic_cast<invitation_state_packet_t*>(received->packet.get());
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(packet->state, invitation_state_packet_t::rejected);
    EXPECT_EQ(packet->value, 42u);
    EXPECT_EQ(packet->token.size(), 3u);
    EXPECT_EQ(std::vector<std::uint8_t>(packet->token.data(), packet->token.data() + 3),
              std::vector<std::uint8_t>(token_bytes, token_bytes + 3));
    EXPECT_TRUE(packet->text.empty());

    // The relay saw a 0x3a addressed to B carrying the little-endian packet.
    const auto little =
        base::test::hex("00 00 0000000000000000 03000000 010203 02 2a00000000000000 00 00000000");
    bool seen = false;
    for (const ::testing::frame_record_t& frame : relay.frames()) {
      if (frame.type != 0x3A) continue;
      seen = std::search(frame.raw.begin(), frame.raw.end(), little.begin(), little.end()) !=
             frame.raw.end();
    }
    EXPECT_TRUE(seen);

    // A client nobody registered: the relay's failure comes back.
    EXPECT_FALSE(result_is_success(sender.send_request(id_a + id_b + 1, rejected_invitation())));

    fiber::post(invitations.get(), fiber::test::tag("end"));
    invitations->join();
    for (const tqnet::main_relay_conn_ref_t& conn : {a, b}) {
      fiber::post(conn->actor_fiber(), fiber::msg_ref_t(new fiber::quit_msg_t));
      conn->join();
    }
    fiber::drop_all_messages(fiber::current());
  });
}

}  // namespace
}  // namespace app
