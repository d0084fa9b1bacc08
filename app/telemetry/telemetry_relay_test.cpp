// The telemetry on a real main relay connection to the loopback test relay:
// its requests reach the relay, and a configuration reply the test sends in
// the relay's place comes back paired with the hello.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>

#include "app/telemetry/telemetry.h"
#include "app/telemetry/telemetry_link.h"
#include "config/store/config_location.h"
#include "net/net_test_util.h"
#include "relay/socket/nyx_socket_clients_test_util.h"
#include "testing/test_relay.h"

namespace app {
namespace {

// Polls `done` for up to eight seconds of wall time (a sleep ends early
// when mail arrives, so counting sleeps would not bound the time).
template <class F>
bool poll_until(F done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    fiber::sleep(10);
  }
  return done();
}

// The client's 0x40 frames of one kind, as the relay recorded them (tag,
// type, revision, request id, kind, ...).
std::vector<::testing::frame_record_t> requests(const ::testing::test_relay_t& relay,
                                                std::uint8_t kind) {
  std::vector<::testing::frame_record_t> out;
  for (const auto& frame : relay.frames())
    if (frame.from_client && frame.type == 0x40 && frame.raw.size() > 8 && frame.raw[8] == kind)
      out.push_back(frame);
  return out;
}

std::uint32_t request_id(const ::testing::frame_record_t& frame) {
  return (std::uint32_t{frame.raw[4]} << 24) | (std::uint32_t{frame.raw[5]} << 16) |
         (std::uint32_t{frame.raw[6]} << 8) | frame.raw[7];
}

TEST(telemetry_relay, requests_reach_the_relay_and_its_configuration_comes_back) {
  std::signal(SIGPIPE, SIG_IGN);  // the test relay writes with plain socket writes
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    tqnet::test::socket_client_t client(
        tqnet::test::settings_of(relay) +
        "tq.features.telemetry=true\ntq.telemetry.last_cid=0\n"
        "tq.telemetry.active_consents=0,7,1,1;\ntq.telemetry.unacked_consents=0,7,1,1;\n");
    ASSERT_TRUE(poll_until([&] { return client.registered(); }));
    // The client id the consents were given under is the one just assigned.
    client.store->set(config::config_location_service, "tq.telemetry.last_cid",
                      std::to_string(client.id()).c_str());
    relay_telemetry_link_t link(client.manager->get_relay_conn());
    telemetry_t telemetry;
    telemetry.start(&link, client.store.get());

    usage_event_ref_t chat(new usage_event_t);
    chat->category = 3;
    chat->subcategory = 1;
    chat->name = "chat";
    chat->user_key = 7;
    telemetry.submit_packet(usage_event_packet_t(chat, 1), 1000);
    ASSERT_TRUE(poll_until([&] { return !requests(relay, 1).empty(); }));
    ASSERT_TRUE(poll_until([&] { return !requests(relay, 5).empty(); }));

    // The relay's configuration: category 3 at level 1, for the hello.
    const std::uint32_t hello = request_id(requests(relay, 1).front());
    const ::testing::bytes_t reply = {0x41,
                                      0x00,
                                      static_cast<std::uint8_t>(hello >> 24),
                                      static_cast<std::uint8_t>(hello >> 16),
                                      static_cast<std::uint8_t>(hello >> 8),
                                      static_cast<std::uint8_t>(hello),
                                      0x01,
                                      0x03,
                                      0x00,
                                      0x00,
                                      0x00,
                                      0x00,
                                      0x00,
                                      0x00,
                                      0x01,
                                      0x01,
                                      0x03,
                                      0x00,
                                      0x01,
                                      0x00,
                                      0x00,
                                      0x00,
                                      0x00};
    ASSERT_TRUE(relay.send_to_client(client.id(), reply));
    base::auto_acquire_t<telemetry_reply_packet_t> answer;
    ASSERT_TRUE(tqnet::test::receive_matching(
        [&](const fiber::msg_ref_t& msg) { return link.take(msg, answer) && answer; }));
    telemetry.on_reply(*answer);
    EXPECT_EQ(telemetry.state(), telemetry_t::state_configured);

    telemetry.logoff();
    ASSERT_TRUE(poll_until([&] { return !requests(relay, 2).empty(); }));
    const auto batch = requests(relay, 2).front().raw;
    const std::string text(batch.begin(), batch.end());
    EXPECT_NE(text.find("chat"), std::string::npos);
    EXPECT_NE(text.find("logoff"), std::string::npos);
  });
}

}  // namespace
}  // namespace app
