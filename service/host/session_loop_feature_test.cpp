// The session loop's hand-overs beside the two links: the peer's
// file-manager packets to the session process's service link, the session
// features (TCP tunnels, VPN), the relay's report of a watched text, the
// screen-recording service and the peer's capabilities.

#include <gtest/gtest.h>

#include "fiber/test_helpers.h"
#include "net/packets/relay_session_packets.h"
#include "protocol/channel/channel_envelope_packet.h"
#include "protocol/peer/auth_packets.h"
#include "protocol/peer/feature_packets.h"
#include "protocol/peer/transfer_packets.h"
#include "protocol/service/capability_packets.h"
#include "protocol/service/role_packets.h"
#include "protocol/service/screen_recording_packets.h"
#include "protocol/session/action_packets.h"
#include "service/host/session_features.h"
#include "service/host/session_loop_test_util.h"

namespace app {
namespace {

using test::deliver;
using test::quit;
using test::scripted_loop_t;

std::vector<std::uint32_t> action_kinds(const std::vector<test::sent_packet_t>& sent) {
  std::vector<std::uint32_t> kinds;
  for (const auto& packet : sent) {
    if (packet.id() == 0x17) kinds.push_back(packet.as<session_action_packet_t>()->kind);
  }
  return kinds;
}

TEST(session_loop_feature, the_controlled_side_hands_the_peers_file_manager_packets_on) {
  struct case_t {
    bool incoming;
    bool process_joined;
  };
  for (const case_t c : {case_t{true, true}, case_t{true, false}, case_t{false, true}}) {
    SCOPED_TRACE(testing::Message() << c.incoming << " " << c.process_joined);
    fiber::test::run_in_fiber([&] {
      scripted_loop_t loop;
      loop.env.incoming = c.incoming;
      loop.services.process_joined = c.process_joined;
      std::uint32_t session_id = 0;
      auto* answer = new file_transfer_packet_29_t(3, 5);
      answer->value_a = 77;
      const std::vector<std::uint8_t> answer_bytes = test::sent_of(*answer, 0).bytes;
      loop.run([&](session_host_t& host) {
        session_id = host.session_id();
        deliver(loop.peer.source(), new file_transfer_packet_28_t(3, 2, 41));
        deliver(loop.peer.source(), answer);
        quit();
      });
      EXPECT_FALSE(loop.ended_by_itself);
      std::vector<std::vector<std::uint8_t>> envelopes;
      for (const auto& sent : loop.process.sent) {
        if (sent.id() != 0x03) continue;
        const auto envelope = sent.as<channel_envelope_packet_t>();
        const std::uint32_t size = envelope->payload.size();
        const std::uint8_t* at = envelope->payload.peek(size);
        envelopes.emplace_back(at, at + size);
      }
      if (!c.incoming) {
        // The controlling side's frontend has no file manager of the peer's.
        EXPECT_TRUE(loop.services.forwarded.empty());
        EXPECT_TRUE(envelopes.empty());
        return;
      }
      // Both reach the service's link with the session process, for this session.
      ASSERT_EQ(loop.services.forwarded.size(), 2u);
      for (const auto& forwarded : loop.services.forwarded) {
        EXPECT_EQ(forwarded.role, session_host_t::process_role);
        EXPECT_EQ(forwarded.sub_id, 1000u);
        EXPECT_EQ(forwarded.session_id, session_id);
      }
      const auto request = loop.services.forwarded[0].packet.as<file_transfer_packet_28_t>();
      ASSERT_TRUE(request);
      EXPECT_EQ(request->request_id, 41u);
      // The answer also reaches the session process, as the bytes the peer sent.
      EXPECT_EQ(loop.services.forwarded[1].packet.bytes, answer_bytes);
      EXPECT_EQ(envelopes, (std::vector<std::vector<std::uint8_t>>{answer_bytes}));
      // Activity, once until the next tick.
      EXPECT_EQ(action_kinds(loop.process.sent), (std::vector<std::uint32_t>{14, 13}));
    });
  }
}

// Takes the messages of one tag.
class own_msg_t : public fiber::message_t<own_msg_t> {
 public:
  static constexpr const char msg_name[] = "own_msg_t";
  explicit own_msg_t(int tag) : tag(tag) {}
  int tag;
};

class fake_feature_t : public i_tcp_tunnels_t {
 public:
  explicit fake_feature_t(int tag) : tag_(tag) {}
  void permission(permission_state_t state) override { states.push_back(state.value()); }
  bool take(const fiber::msg_ref_t& msg) override {
    const auto* own = fiber::msg_cast<own_msg_t>(msg);
    if (own == nullptr) return false;
    offered.push_back(own->tag);
    return own->tag == tag_;
  }
  void rules(const tunnel_setup_packet_t& setup) override {
    for (const auto& entry : setup.map.forward) forward_ports.push_back(entry.local_port);
    scripts.push_back(setup.script.script.c_str());
  }

  std::vector<std::uint32_t> states;
  std::vector<int> offered;
  std::vector<std::uint16_t> forward_ports;
  std::vector<std::string> scripts;

 private:
  int tag_;
};

TEST(session_loop_feature, tunnels_and_vpn_get_their_rules_states_and_own_messages) {
  fiber::test::run_in_fiber([&] {
    for (const bool incoming : {false, true}) {
      for (const bool with_features : {true, false}) {
        SCOPED_TRACE(testing::Message() << incoming << " " << with_features);
        scripted_loop_t loop;
        loop.env.incoming = incoming;
        fake_feature_t tunnels(1);
        fake_feature_t vpn(2);
        if (with_features) {
          loop.env.tunnels = &tunnels;
          loop.env.vpn = &vpn;
        }
        loop.run([&](session_host_t&) {
          tcp_tunnel_map_t map;
          map.forward.set(8080, {"intranet", 80});
          startup_script_config_t script;
          script.enabled = true;
          script.script = "start.sh";
          deliver(loop.process.source(), new tunnel_setup_packet_t(map, script));
          deliver(loop.peer.source(), new permission_notice_packet_t(permission_tcp_tunnel, 1 | 8));
          deliver(loop.peer.source(), new permission_notice_packet_t(permission_vpn, 1 | 2 | 8));
          deliver(loop.peer.source(), new permission_notice_packet_t(permission_clipboard, 1 | 8));
          // What this machine's session process chose.
          auto* chosen =
              new session_permissions_packet_t(session_permissions_packet_t::kind_full_report);
          chosen->set(permission_tcp_tunnel, 1 | 2 | 8);
          chosen->set(permission_vpn, 1 | 8);
          deliver(loop.process.source(), chosen);
          fiber::post(fiber::current(), fiber::msg_ref_t(new own_msg_t(1)));
          fiber::post(fiber::current(), fiber::msg_ref_t(new own_msg_t(2)));
          quit();
        });
        // Nothing of theirs ends the session or reaches the peer: only the quit's reason.
        EXPECT_FALSE(loop.ended_by_itself);
        EXPECT_EQ(test::ids_of(loop.peer.pushed), (std::vector<std::uint8_t>{0x02}));
        if (!with_features) continue;
        EXPECT_EQ(tunnels.forward_ports, (std::vector<std::uint16_t>{8080}));
        EXPECT_EQ(tunnels.scripts, (std::vector<std::string>{"start.sh"}));
        // The controlling side's tunnels and VPN follow the peer's grant,
        // the controlled side's this machine's own.
        EXPECT_EQ(tunnels.states, (std::vector<std::uint32_t>{incoming ? 11u : 9u}));
        EXPECT_EQ(vpn.states, (std::vector<std::uint32_t>{incoming ? 9u : 11u}));
        // The tunnels are asked first; the VPN only for what they leave.
        EXPECT_EQ(tunnels.offered, (std::vector<int>{1, 2}));
        EXPECT_EQ(vpn.offered, (std::vector<int>{2}));
      }
    }
  });
}

TEST(session_loop_feature, watched_texts_go_to_the_relay_and_recording_commands_to_the_service) {
  fiber::test::run_in_fiber([&] {
    for (const bool relay_up : {true, false}) {
      SCOPED_TRACE(relay_up);
      scripted_loop_t loop;
      loop.services.relay_up = relay_up;
      loop.run([&](session_host_t&) {
        deliver(loop.process.source(),
                new session_packet_77_t(0x1122334455ull, 6, 7, 8, "found text"));
        auto* command = new screen_recording_packet_t(10);
        command->user = 4242;  // not who the session process is
        deliver(loop.process.source(), command);
        quit();
      });
      EXPECT_FALSE(loop.ended_by_itself);
      ASSERT_EQ(loop.services.to_relay.size(), 1u);
      const auto report = loop.services.to_relay[0].as<tqnet::packet_55_t>();
      ASSERT_TRUE(report);
      EXPECT_EQ(report->values[0], 0x1122334455ull);
      EXPECT_EQ(report->values[1], 6u);
      EXPECT_EQ(report->values[2], 7u);
      EXPECT_EQ(report->values[3], 8u);
      EXPECT_EQ(report->text, base::string_t("found text"));
      // The command is the session process's user's, whatever the packet says.
      ASSERT_EQ(loop.services.recording_requests.size(), 1u);
      EXPECT_EQ(loop.services.recording_requests[0].role, 1000);
      EXPECT_EQ(loop.services.recording_requests[0].packet.as<screen_recording_packet_t>()->kind(),
                10);
    }
  });
}

TEST(session_loop_feature, the_peers_new_capabilities_reach_the_session_process) {
  fiber::test::run_in_fiber([&] {
    scripted_loop_t loop;
    capabilities_t capabilities;
    capabilities.bits = 0x4000123;
    string_map_t texts;
    texts.insert("name", "value");
    loop.run([&](session_host_t&) {
      deliver(loop.peer.source(),
              new session_capabilities_packet_t(capabilities, texts,
                                                session_capabilities_packet_t::flag_properties));
      quit();
    });
    const test::sent_packet_t* told = nullptr;
    for (const auto& sent : loop.process.sent)
      if (sent.id() == 0x29) told = &sent;
    ASSERT_NE(told, nullptr);
    const auto packet = told->as<peer_capabilities_packet_t>();
    EXPECT_EQ(packet->capabilities.bits, 0x4000123u);
    ASSERT_NE(packet->texts.find("name"), nullptr);
    EXPECT_EQ(*packet->texts.find("name"), base::string_t("value"));
  });
}

}  // namespace
}  // namespace app
