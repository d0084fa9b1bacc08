#include "protocol/service/role_packets.h"

#include <gtest/gtest.h>

#include "base/error/exception.h"
#include "protocol/service/service_packets.h"
#include "protocol/session/packet_test_util.h"

namespace app {
namespace {

using test::expect_dropped;
using test::read_clean;

TEST(role_packets, single_fields_and_identity) {
  EXPECT_WIRE(service_packet_16_t(0), "16 00");
  EXPECT_WIRE(session_packet_45_t(3), "45 03");
  EXPECT_WIRE(two_factor_request_packet_t(9), "57 00000009");
  EXPECT_WIRE(service_packet_72_t(base::auto_blob_t("ab", 2)), "72 00000002 6162");
  EXPECT_WIRE(service_packet_38_t(2, 1), "38 0002 0000000000000001");
  EXPECT_WIRE(two_factor_reply_packet_t(9, 7), "58 00000009 0000000000000007");
  EXPECT_WIRE(tunnel_script_packet_t(4, "s", true), "54 00000004 00000001 73 01");
  EXPECT_WIRE(tunnel_script_reply_packet_t(4, base::upid_t(10)),
              "55 00000004 0000000a 0000000000000000");
  EXPECT_WIRE(session_packet_77_t(1, 2, 3, 4, "w"),
              "77 0000000000000001 00000002 00000003 00000004 00000001 77");

  client_identity_packet_t identity(501);
  identity.identity.client_id = 5;
  const std::string bytes = "25 00 00000005 00000001 2d 00000001 2d 00 000001f5";
  EXPECT_WIRE(identity, bytes);
  EXPECT_EQ(read_clean<client_identity_packet_t>(bytes)->console_uid, 501u);
}

TEST(role_packets, client_info_travels_whole) {
  tqnet::client_info_t info;
  info.filled = true;
  info.host_name = "host-a";
  info.user_name = "user-b";
  info.further_texts[5] = "more-c";
  info.cpu_description = "cpu";
  // The frontend's record reaches its service with the names.
  const client_info_packet_t packet(info);
  base::byte_buffer_t record;
  base::prot::data_writer_be_t writer(record);
  info.write(writer);
  auto expected = base::test::hex("13");
  const auto body = base::test::bytes_of(record);
  expected.insert(expected.end(), body.begin(), body.end());
  EXPECT_EQ(base::test::wire_of(packet), expected);
  auto back = base::test::read_as<client_info_packet_t>(expected);
  EXPECT_FALSE(back.failed);
  EXPECT_EQ(back.left, 0u);
  ASSERT_TRUE(back.packet);
  EXPECT_TRUE(back.packet->info.filled);
  EXPECT_STREQ(back.packet->info.host_name.c_str(), "host-a");
  EXPECT_STREQ(back.packet->info.user_name.c_str(), "user-b");
  EXPECT_STREQ(back.packet->info.further_texts[5].c_str(), "more-c");
}

TEST(role_packets, lists) {
  auto list = read_clean<service_list_packet_t>("4a 00000002 ffffffff 00000001");
  EXPECT_EQ(list->values, (std::vector<std::int32_t>{-1, 1}));
  expect_dropped<service_list_packet_t>("4a 00000003 ffffffff 00000001");

  std::vector<std::uint32_t> thirty;
  for (std::uint32_t i = 1; i <= 30; ++i) thirty.push_back(i);
  const std::uint8_t mac_bytes[6] = {1, 2, 3, 4, 5, 6};
  const wol_request_packet_t wake(3, {base::mac_address_t(mac_bytes)}, thirty, 0, true);
  ASSERT_EQ(wake.clients.size(), 25u);
  EXPECT_EQ(wake.clients.back(), 25u);
  const std::string wake_bytes = "4b 03 00000001 010203040506 00000001 00000007 00000000 01";
  EXPECT_WIRE(wol_request_packet_t(3, {base::mac_address_t(mac_bytes)}, {7}, 0, true), wake_bytes);
  auto back = read_clean<wol_request_packet_t>(wake_bytes);
  EXPECT_EQ(back->macs.size(), 1u);
  EXPECT_EQ(back->clients, (std::vector<std::uint32_t>{7}));

  EXPECT_WIRE(wol_reply_packet_t(3, {8}, false, result_t::from_tqnet_code(tqnet_success)),
              "4c 03 00000001 00000008 00 01");
}

TEST(role_packets, embedded_packet_is_little_endian) {
  const service_packet_37_t numbers(5, {1});
  EXPECT_WIRE(numbers, "37 0001 0000000000000005 00000001 0000000000000001");
  const service_packet_37_t embedded(6, service_packet_6a_t(1, 0x0203));
  // The embedded 0x6a: id byte, then both u32 least significant byte first.
  EXPECT_WIRE(embedded, "37 0002 0000000000000006 00000009 6a 01000000 03020000");
  auto back = read_clean<service_packet_37_t>("37 0002 0000000000000006 00000001 6a");
  EXPECT_EQ(back->embedded.size(), 1u);
  // Another kind carries neither.
  read_clean<service_packet_37_t>("37 0003 0000000000000006");
}

TEST(role_packets, usage_event_has_a_checked_revision) {
  usage_event_ref_t event(new usage_event_t);
  event->time = 1;
  event->sequence = 2;
  event->category = 255;
  event->name = "n";
  event->payload = "{}";
  const std::string bytes =
      "5d 00 0000000000000001 0002 00000000 0000 0000 ff 00 00000001 6e 00000002 7b7d 00000009";
  EXPECT_WIRE(usage_event_packet_t(event, 9), bytes);
  auto back = read_clean<usage_event_packet_t>(bytes);
  EXPECT_STREQ(back->event->payload.c_str(), "{}");
  EXPECT_THROW(base::test::read_as<usage_event_packet_t>(base::test::hex("5d 01 00")),
               base::prot::invalid_revision_t);
}

TEST(role_packets, invitation_gets_a_token_when_written) {
  invitation_t record;
  record.client_id = 7;
  record.alias = "a";
  record.time = 3;
  invitation_packet_t packet(11, record);
  const auto bytes = base::test::wire_of(packet);
  // id, event, u32 16 and the token, then the other fields and an empty extra.
  ASSERT_EQ(bytes.size(), 1u + 1 + 4 + 16 + 4 + 5 + 4 + 8 + 4);
  EXPECT_EQ(bytes[5], 16);
  ASSERT_EQ(packet.invitation.token.size(), 16u);
  // The record keeps its token: a second write is the same.
  EXPECT_EQ(base::test::wire_of(packet), bytes);
  auto back = base::test::read_as<invitation_packet_t>(bytes);
  ASSERT_FALSE(back.failed);
  EXPECT_EQ(back.packet->invitation.token.to_hex(), packet.invitation.token.to_hex());

  invitation_t fixed;
  fixed.token = base::auto_blob_t("\x01\xab", 2);
  fixed.client_id = 7;
  fixed.alias = "a";
  fixed.name = "n";
  fixed.time = 12;
  EXPECT_STREQ(fixed.to_text().c_str(), "01ab,7,a,n,12");
  EXPECT_WIRE(invitation_notice_packet_t(1, 4, fixed),
              "5f 01 04 00000002 01ab 00000007 00000001 61 00000001 6e 000000000000000c");
}

}  // namespace
}  // namespace app
