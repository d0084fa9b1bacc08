// Two clients' combined sockets through the test relay: found by client id,
// accepted from the listening socket's queue, a framed byte stream both ways
// and a counter stream that arrives whole and in order.

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "relay/socket/nyx_socket_clients_test_util.h"

namespace tqnet {
namespace {

using test::payload_text;
using test::wait_event;

using client_t = test::socket_client_t;
using test::poll_until;
using test::settings_of;

TEST(nyx_socket_relay, offline_peers_give_the_two_offline_messages_and_no_relay_gives_offline) {
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  const std::string text = settings_of(relay);
  test::run_test([&](fiber::scheduler_t&) {
    client_t a(text), b(text);
    ASSERT_TRUE(poll_until([&] { return a.registered() && b.registered(); }));
    struct case_t {
      std::uint32_t flags;
      const char* message;
      result_code_t result;
    };
    for (const case_t& c : {case_t{0x10, "offline_msg_t", result_client_offline_wakeable},
                            case_t{0x00, "error_offline_msg_t", result_client_offline}}) {
      relay.override_peer(b.id(), ::testing::peer_override_t{true, c.flags, ""});
      nyx_socket_ref_t caller = a.socket();
      caller->connect(net_address_t(b.id()), 0);
      fiber::msg_ref_t got = wait_event(caller.get(), c.message);
      ASSERT_TRUE(got) << c.message;
      if (auto* wakeable = fiber::msg_cast<nyx_socket_t::offline_msg_t>(got)) {
        EXPECT_EQ(wakeable->result, result_t::from_result_code(c.result));
        EXPECT_EQ(wakeable->client_id, b.id());
      } else {
        auto* offline = fiber::msg_cast<nyx_socket_t::error_offline_msg_t>(got);
        ASSERT_TRUE(offline);
        EXPECT_EQ(offline->result, result_t::from_result_code(c.result));
        EXPECT_EQ(offline->client_id, b.id());
      }
      EXPECT_EQ(caller->route_kind(), nyx_socket_t::route_none);
    }
  });
  // A relay that cannot be reached: the relay link is not connected.
  test::run_test([&](fiber::scheduler_t&) {
    const test::refused_port_t refused;
    const std::uint16_t port = refused.port();
    client_t lone("tq.tqnet.boot_addrs=\ntq.tqnet.conn_methods=direct:" + std::to_string(port) +
                  "\n");
    nyx_socket_ref_t caller = lone.socket();
    caller->connect(net_address_t(4711u), 0);
    fiber::msg_ref_t got = wait_event(caller.get(), "error_msg_t");
    ASSERT_TRUE(got);
    EXPECT_EQ(fiber::msg_cast<nyx_socket_t::error_msg_t>(got)->result,
              result_t::from_result_code(result_relay_offline));
  });
}

TEST(nyx_socket_relay, two_clients_exchange_a_framed_stream_by_client_id_through_the_relay) {
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  const std::string text = settings_of(relay);
  test::run_test([&](fiber::scheduler_t&) {
    client_t a(text), b(text);
    ASSERT_TRUE(poll_until([&] { return a.registered() && b.registered(); }));
    ASSERT_NE(a.id(), b.id());

    nyx_socket_ref_t listening = b.listening_socket();
    test::connected_pair_t pair = test::connect_pair(a, b, *listening, net_address_t(b.id()), 0);
    ASSERT_TRUE(pair.caller);
    nyx_socket_ref_t caller = pair.caller, callee = pair.callee;
    EXPECT_EQ(caller->route_kind(), nyx_socket_t::route_relay);
    EXPECT_EQ(callee->route_kind(), nyx_socket_t::route_relay);
    EXPECT_EQ(caller->peer_info().client_id, b.id());

    caller->write_framed_packet("hello", 5);
    EXPECT_EQ(payload_text(wait_event(callee.get(), "data_msg_t")), "hello");
    callee->write_framed_packet("welcome back", 12);
    EXPECT_EQ(payload_text(wait_event(caller.get(), "data_msg_t")), "welcome back");

    // A frame larger than one chunk, then a counter stream without pause.
    const std::string big(100000, 'z');
    caller->write_framed_packet(big.data(), static_cast<std::uint32_t>(big.size()));
    EXPECT_EQ(payload_text(wait_event(callee.get(), "data_msg_t")), big);
    constexpr std::uint32_t frames = 200, words = 250;
    std::uint32_t next = 0;
    for (std::uint32_t f = 0; f < frames; ++f) {
      std::uint32_t payload[words];
      for (std::uint32_t& w : payload) w = next++;
      caller->write_framed_packet(payload, sizeof payload);
    }
    std::uint32_t expected = 0;
    std::uint32_t bad = 0;
    for (std::uint32_t f = 0; f < frames; ++f) {
      const std::string got = payload_text(wait_event(callee.get(), "data_msg_t"));
      ASSERT_EQ(got.size(), words * 4) << "frame " << f;
      for (std::uint32_t i = 0; i < words; ++i) {
        std::uint32_t value = 0;
        std::memcpy(&value, got.data() + 4 * i, 4);
        bad += value != expected++;
      }
    }
    EXPECT_EQ(bad, 0u);

    // The caller quits: the callee hears the relay's close and its loop ends.
    caller->join_worker();
    EXPECT_TRUE(wait_event(callee.get(), "close_msg_t"));
    EXPECT_TRUE(poll_until([&] { return callee->route_kind() == nyx_socket_t::route_none; }));
    callee->join_worker();
    listening->join_worker();
  });
}

}  // namespace
}  // namespace tqnet
