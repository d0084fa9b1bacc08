#include "net/packets/relay_replies.h"

#include <gtest/gtest.h>

#include "base/error/exception.h"
#include "base/wire/wire_test_util.h"

namespace tqnet {
namespace {

using base::test::hex;
using base::test::read_as;

const result_t success = result_t::from_tqnet_code(tqnet_success);

TEST(relay_replies, result_only_replies_and_alias) {
  EXPECT_EQ(read_as<packet_16_t>(hex("16 00 00000001 01")).packet->result, success);
  EXPECT_EQ(read_as<wake_reply_t>(hex("19 00 00000002 17")).packet->result,
            result_t::from_tqnet_code(tqnet_not_found));
  EXPECT_EQ(read_as<packet_28_t>(hex("28 00 00000003 01")).packet->request_id, 3u);
  EXPECT_FALSE(read_as<packet_3b_t>(hex("3b 00 00000004 01")).failed);
  EXPECT_TRUE(read_as<packet_3b_t>(hex("3b 00 00000004")).failed);

  auto registered = read_as<packet_05_t>(hex("05 00 00000001 01 00000003 612d62"));
  ASSERT_FALSE(registered.failed);
  EXPECT_EQ(registered.packet->alias, "a-b");
  auto conflict = read_as<packet_05_t>(hex("05 00 00000001 08"));
  EXPECT_FALSE(conflict.failed);
  EXPECT_EQ(conflict.left, 0u);
  EXPECT_TRUE(conflict.packet->alias.empty());
}

TEST(relay_replies, peer_info_and_id_list) {
  auto peer = read_as<peer_info_reply_t>(
      hex("07 01 00000009 01 00000001 0000002a 00000000 00000000 00 00 c0000201 1b9e"));
  ASSERT_FALSE(peer.failed);
  EXPECT_EQ(peer.packet->peer.client_id, 42u);
  EXPECT_EQ(peer.packet->peer.endpoint.to_string(), "192.0.2.1:7070");
  EXPECT_THROW(read_as<peer_info_reply_t>(hex("07 00 00000009 01")),
               base::prot::invalid_revision_t);

  auto ids = read_as<id_list_reply_t>(hex("1e 00 00000001 01 00000007 00000003 010002"));
  ASSERT_FALSE(ids.failed);
  EXPECT_EQ(ids.packet->states, (std::vector<uint8_t>{1, 0, 2}));
  EXPECT_TRUE(read_as<id_list_reply_t>(hex("1e 00 00000001 01 00000007 ffffffff 01")).failed);
}

TEST(relay_replies, kind_dependent_replies) {
  auto info =
      read_as<update_reply_t>(hex("20 00 00000001 01 01 00000000 00001000 00000400 00000002 abcd"));
  ASSERT_FALSE(info.failed);
  EXPECT_EQ(info.packet->values[1], 0x1000u);
  EXPECT_EQ(info.packet->blob.size(), 2u);
  auto open = read_as<update_reply_t>(hex("20 00 00000001 01 02 00000000 00000005"));
  EXPECT_EQ(open.packet->values[1], 5u);
  auto chunk = read_as<update_reply_t>(hex("20 00 00000001 01 03 00000001 ff"));
  EXPECT_EQ(chunk.packet->blob.size(), 1u);
  EXPECT_EQ(read_as<update_reply_t>(hex("20 00 00000001 01 04")).left, 0u);

  auto version = read_as<version_reply_t>(
      hex("22 00 00000001 01 01 00000000 000f 0001 0002 0000000000000063 00000001 76"));
  ASSERT_FALSE(version.failed);
  EXPECT_EQ(version.packet->major, 15);
  EXPECT_EQ(version.packet->build, 99u);
  EXPECT_EQ(version.packet->text, "v");

  auto text = read_as<packet_24_t>(hex("24 00 00000001 01 01 00000002 00000001 74"));
  EXPECT_EQ(text.packet->text, "t");
  auto number = read_as<packet_24_t>(hex("24 00 00000001 01 02 00000009"));
  EXPECT_EQ(number.packet->value, 9u);

  auto list = read_as<packet_26_t>(
      hex("26 00 00000001 01 0001 0000000000000001 00000002 00000001 61 00000003 00000000 "
          "0000000000000004 0000000000000005"));
  ASSERT_FALSE(list.failed);
  ASSERT_EQ(list.packet->entries.size(), 1u);
  EXPECT_EQ(list.packet->entries[0].third, "a");
  EXPECT_EQ(list.packet->entries[0].seventh, 5u);

  auto group = read_as<packet_33_t>(hex("33 00 00000001 01 02 00000000 00000001 0000000a"));
  EXPECT_EQ(group.packet->ids, (std::vector<uint32_t>{10}));
  EXPECT_TRUE(read_as<packet_33_t>(hex("33 00 00000001 01 05 00000000 07")).packet->flag);
  EXPECT_EQ(read_as<packet_33_t>(hex("33 00 00000001 01 07 00000000 07")).packet->byte, 7);
  EXPECT_EQ(read_as<packet_33_t>(hex("33 00 00000001 16")).left, 0u);
}

TEST(relay_replies, value_types) {
  const struct {
    const char* bytes;
    uint8_t type;
  } cases[] = {
      {"2d 01 00000001 01 00000000 00 00000002 6869", 0},
      {"2d 01 00000001 01 00000000 01 ffffffff", 1},
      {"2d 01 00000001 01 00000000 02 00000005", 2},
      {"2d 01 00000001 01 00000000 03 fffffffffffffffe", 3},
      {"2d 01 00000001 01 00000000 04 0000000000000006", 4},
      {"2d 01 00000001 01 00000000 05", 5},  // no value, accepted
  };
  for (const auto& c : cases) {
    auto read = read_as<value_reply_t>(hex(c.bytes));
    ASSERT_FALSE(read.failed) << c.bytes;
    EXPECT_EQ(read.left, 0u) << c.bytes;
    EXPECT_EQ(read.packet->type, c.type);
  }
  EXPECT_EQ(read_as<value_reply_t>(hex(cases[0].bytes)).packet->text, "hi");
  EXPECT_EQ(read_as<value_reply_t>(hex(cases[1].bytes)).packet->i32, -1);
  EXPECT_EQ(read_as<value_reply_t>(hex(cases[3].bytes)).packet->i64, -2);
}

TEST(relay_replies, in_app_message_groups) {
  // Kind 0, flags 0x0f: both stamps, the size group and the tail text.
  auto kind0 = read_as<packet_30_t>(
      hex("30 03 00000001 01 000000000000000f 00000002 00000001 61 00000001 62 0003 00 "
          "00000001 63 00000001 64 00000004 00000005 00000006 "
          "00000001 65 00000007 00000008 00000001 66 "
          "0000000000000009 000000000000000a 000b 000c 0d 0e "
          "000f 0010 00000011 00000001 67"));
  ASSERT_FALSE(kind0.failed);
  EXPECT_EQ(kind0.left, 0u);
  EXPECT_EQ(kind0.packet->kind_values[2], 6u);
  EXPECT_EQ(kind0.packet->stamps[1], 10u);
  EXPECT_EQ(kind0.packet->size_bytes[1], 0x0e);
  EXPECT_EQ(kind0.packet->tail_value, 0x11u);
  EXPECT_EQ(kind0.packet->tail_text, "g");

  // Kind 1 with flags 0x10: a text instead of the blob, no optional groups.
  auto kind1 = read_as<packet_30_t>(
      hex("30 03 00000001 01 0000000000000010 00000000 00000000 00000000 0000 01 "
          "00000001 78 00000000 00000000 00000000 00000000 0001 0002 00000003"));
  ASSERT_FALSE(kind1.failed);
  EXPECT_EQ(kind1.left, 0u);
  EXPECT_EQ(kind1.packet->content_text, "x");
  // Kind 2 without 0x10: its two texts and values, then a blob.
  auto kind2 = read_as<packet_30_t>(
      hex("30 03 00000001 01 0000000000000000 00000000 00000000 00000000 0000 02 "
          "00000001 61 00000001 62 00000001 00000002 00000002 abcd "
          "00000000 00000000 00000000 00000000 0001 0002 00000003"));
  ASSERT_FALSE(kind2.failed);
  EXPECT_EQ(kind2.left, 0u);
  EXPECT_EQ(kind2.packet->content_blob.size(), 2u);
  // Not found still carries two u32; another failure nothing.
  auto missing = read_as<packet_30_t>(hex("30 03 00000001 17 00000005 00000006"));
  EXPECT_FALSE(missing.failed);
  EXPECT_EQ(missing.packet->miss[1], 6u);
  EXPECT_EQ(read_as<packet_30_t>(hex("30 03 00000001 1d 00000005 00000006")).left, 0u);
  EXPECT_EQ(read_as<packet_30_t>(hex("30 03 00000001 07")).left, 0u);
}

TEST(relay_replies_death, receive_only_replies_refuse_to_write) {
  auto read = read_as<packet_16_t>(hex("16 00 00000001 01"));
  EXPECT_DEATH(base::test::wire_of(*read.packet), "");
}

}  // namespace
}  // namespace tqnet
