#include "protocol/session/action_packets.h"

#include <gtest/gtest.h>

#include <chrono>

#include "protocol/session/packet_test_util.h"
#include "protocol/session/vpn_control_packets.h"

namespace app {
namespace {

using test::expect_dropped;
using test::read_clean;

TEST(action_packets, session_action_field_order_by_kind) {
  struct row_t {
    const char* bytes;
    std::uint32_t kind;
  };
  session_action_packet_t plain(session_action_packet_t::kind_switch_sides);
  EXPECT_WIRE(plain, "17 00000000 00000000");  // kind and flags: 8 bytes
  EXPECT_WIRE(session_action_packet_t(12, 1), "17 0000000c 0000000000000001 00000000");
  EXPECT_WIRE(session_action_packet_t(6, "a", "b"), "17 00000006 00000001 61 00000001 62 00000000");
  session_action_packet_t text(session_action_packet_t::kind_text);
  text.text = "t";
  text.flags = 2;
  EXPECT_WIRE(text, "17 0000000f 00000002 00000001 74");

  auto back = read_clean<session_action_packet_t>("17 0000000c 0000000000000009 00000003");
  EXPECT_EQ(back->value64, 9u);
  EXPECT_EQ(back->flags, 3u);
  EXPECT_STREQ(
      read_clean<session_action_packet_t>("17 0000000f 00000000 00000001 78")->text.c_str(), "x");
  expect_dropped<session_action_packet_t>("17 00000006 00000001 61");

  EXPECT_EQ(session_action_packet_t::clipboard_flags(false, true), 0u);
  EXPECT_EQ(session_action_packet_t::clipboard_flags(true, true), 3u);
}

TEST(action_packets, permissions_list_and_profile) {
  session_permissions_packet_t report(session_permissions_packet_t::kind_full_report);
  report.set(0, 3);
  report.set(5, 8);
  report.profile_text = "p";
  const std::string bytes =
      "2c 00 00000002 0000000000000000 00000003 0000000000000005 00000008 00000001 70";
  EXPECT_WIRE(report, bytes);
  read_clean<session_permissions_packet_t>(bytes);
  permission_profile_t parsed;
  EXPECT_FALSE(report.profile(parsed));
  permission_profile_t profile;
  profile.name = "n";
  profile.set_permission(permission_audio, 1);
  report.profile_text = profile.to_text();
  ASSERT_TRUE(report.profile(parsed));
  EXPECT_EQ(parsed.permission(permission_audio), 1);

  // A repeated id replaces the earlier state in place.
  auto twice = read_clean<session_permissions_packet_t>(
      "2c 02 00000002 0000000000000001 00000001 0000000000000001 00000004 00000000");
  ASSERT_EQ(twice->entries.size(), 1u);
  EXPECT_EQ(twice->find(1)->state, 4u);
  // A count beyond the data fails before anything is read.
  expect_dropped<session_permissions_packet_t>("2c 00 7fffffff 00000000");
}

TEST(action_packets, permissions_list_of_a_full_frame_reads_in_bounded_time) {
  // A session process may fill a whole link frame with distinct ids.
  constexpr std::uint32_t count = (5u << 20) / 12;
  base::test::bytes_t bytes{0x2c, 0x02};
  auto put = [&bytes](std::uint64_t value, int width) {
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8)
      bytes.push_back(static_cast<std::uint8_t>(value >> shift));
  };
  put(count, 4);
  for (std::uint32_t id = 0; id < count; ++id) {
    put(id, 8);
    put(id & 0xf, 4);
  }
  put(0, 4);
  const auto started = std::chrono::steady_clock::now();
  auto back = base::test::read_as<session_permissions_packet_t>(bytes);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(back.failed);
  EXPECT_EQ(back.packet->entries.size(), count);
  EXPECT_EQ(back.packet->find(count - 1)->state, (count - 1) & 0xf);
  EXPECT_LT(took, std::chrono::seconds(10));
}

TEST(action_packets, small_session_packets) {
  session_packet_1e_t texts(session_packet_1e_t::kind_complete_texts);
  texts.text_a = "a";
  EXPECT_WIRE(texts, "1e 00000004 00000001 61 00000000");
  EXPECT_WIRE(session_packet_1e_t(0), "1e 00000000");

  // Every playback kind carries all fields: kind 4 is 17 bytes after the id.
  EXPECT_WIRE(playback_control_packet_t(playback_control_packet_t::kind_restart),
              "2b 00000004 00 00000000 0000000000000000");
  auto status = read_clean<playback_control_packet_t>("2b 00000000 01 00002710 0000000000000064");
  EXPECT_TRUE(status->flag);
  EXPECT_EQ(status->value32, playback_control_packet_t::speed_unit);
  EXPECT_EQ(status->value64, 100u);

  EXPECT_WIRE(session_packet_5a_t(1, 300), "5a 00000001 0000012c");
  EXPECT_WIRE(outgoing_recording_packet_t(true, "/r"), "04 01 00000002 2f72");
  EXPECT_WIRE(incoming_recording_packet_t(false, ""), "0f 00 00000000");
  EXPECT_WIRE(session_packet_0e_t(true), "0e 01");
  EXPECT_WIRE(session_packet_51_t("s"), "51 00000001 73");
  EXPECT_WIRE(session_wake_packet_t(), "53");
  read_clean<session_wake_packet_t>("53");

  EXPECT_WIRE(session_packet_4e_t(true), "4e 00 01");
  auto other = read_clean<session_packet_4e_t>("4e 01");
  EXPECT_FALSE(other->value);

  EXPECT_WIRE(invitation_check_packet_t(base::auto_blob_t("t", 1)), "60 00000001 74");
  auto reply = read_clean<invitation_check_reply_packet_t>("61 00000001 74 01");
  EXPECT_TRUE(reply->valid);
}

TEST(action_packets, tunnel_setup) {
  tunnel_port_map_t forward;
  forward.set(80, {"h", 8080});
  tcp_tunnel_map_t map(std::move(forward), tunnel_port_map_t());
  startup_script_config_t script;
  script.enabled = true;
  script.script = "s";
  const std::string bytes = "42 00000001 0050 00000001 68 1f90 00000000 01 00000001 73 00";
  EXPECT_WIRE(tunnel_setup_packet_t(map, script), bytes);
  auto back = read_clean<tunnel_setup_packet_t>(bytes);
  ASSERT_NE(back->map.forward.find(80), nullptr);
  EXPECT_EQ(back->map.forward.find(80)->port, 8080);
  EXPECT_TRUE(back->script.enabled);
  // No script: the bool alone.
  read_clean<tunnel_setup_packet_t>("42 00000000 00000000 00");
}

TEST(vpn_control_packets, addresses_by_kind) {
  vpn_address_packet_t automatic(vpn_address_packet_t::kind_auto);
  automatic.start_address = base::ip_address_t(base::ipv4_address_t::from_host_order(0x0a000001));
  automatic.netmask = base::ip_address_t(base::ipv4_address_t::from_host_order(0xffffff00));
  EXPECT_WIRE(automatic, "43 00 00 0a000001 00 ffffff00");
  EXPECT_WIRE(vpn_address_packet_t(vpn_address_packet_t::kind_request), "43 03");
  auto manual = read_clean<vpn_address_packet_t>(
      "43 01 01 00000000000000000000000000000001 00 0a000002 00 ffff0000");
  EXPECT_TRUE(manual->server_address.is_v6());
  EXPECT_TRUE(manual->client_address.is_v4());
  // Family 2 fails the reader.
  expect_dropped<vpn_address_packet_t>("43 00 02 0a000001 00 ffffff00");

  EXPECT_WIRE(vpn_packet_44_t(vpn_packet_44_t::state_failed, 7, false), "44 00 03 07 00");
  EXPECT_WIRE(vpn_packet_44_t(std::uint64_t{1}, std::uint64_t{2}),
              "44 01 0000000000000001 0000000000000002");
  auto addresses = read_clean<vpn_packet_44_t>("44 02 00 0a000001 00 0a000002");
  EXPECT_EQ(addresses->kind, vpn_packet_44_t::kind_addresses);
  read_clean<vpn_packet_44_t>("44 09");
}

}  // namespace
}  // namespace app
