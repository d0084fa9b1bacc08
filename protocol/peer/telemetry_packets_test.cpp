#include "protocol/peer/telemetry_packets.h"

#include <gtest/gtest.h>

#include "base/error/exception.h"
#include "protocol/session/packet_test_util.h"

namespace app {
namespace {

using test::expect_dropped;
using test::read_clean;

TEST(telemetry_packets, record_kinds) {
  // A raw payload of 3 bytes: revision, value, kind 2, flag 0, buf.
  EXPECT_WIRE(telemetry_packet_t(base::auto_blob_t("abc", 3)),
              "40 00 00000000 02 00 00000003 616263");
  // Consent records: u32 client id, u16 user key, u64 time, u32 value.
  EXPECT_WIRE(telemetry_packet_t(std::vector<consent_record_t>{{5, 0x1234, 9, 1}}),
              "40 00 00000000 05 0001 00000005 1234 0000000000000009 00000001");
  const telemetry_packet_t login(7, "t", base::auto_blob_t("d", 1));
  const auto bytes = base::test::wire_of(login);
  ASSERT_GT(bytes.size(), 8u);
  EXPECT_EQ(bytes[6], telemetry_packet_t::kind_login);
  // The login record ends with the text and the data.
  const auto tail = base::test::hex("00000001 74 00000001 64");
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), bytes.end() - tail.size()));
}

TEST(telemetry_packets, reply_kinds) {
  // Filter entries: kind, category, subcategory, level, u32 mask.
  auto items = read_clean<telemetry_reply_packet_t>(
      "41 00 00000001 01 03 01 00000002 0001 01 03 02 07 00000004");
  EXPECT_TRUE(result_is_success(items->result));
  ASSERT_EQ(items->items.size(), 1u);
  EXPECT_EQ(items->items[0].kind, 1);
  EXPECT_EQ(items->items[0].category, 3);
  EXPECT_EQ(items->items[0].subcategory, 2);
  EXPECT_EQ(items->items[0].level, 7);
  EXPECT_EQ(items->items[0].mask, 4u);
  EXPECT_EQ(read_clean<telemetry_reply_packet_t>("41 00 00000001 01 04 00000009")->value4, 9u);
  auto records = read_clean<telemetry_reply_packet_t>(
      "41 00 00000001 01 06 00000005 0001 00000007 0002 0000000000000003 00000001");
  ASSERT_EQ(records->records.size(), 1u);
  EXPECT_EQ(records->records[0].client_id, 7u);
  EXPECT_EQ(records->records[0].user_key, 2);
  EXPECT_EQ(records->records[0].time, 3u);
  EXPECT_EQ(records->records[0].value, 1u);
  // Kind 7 reads as kind 0 with nothing after it.
  EXPECT_EQ(read_clean<telemetry_reply_packet_t>("41 00 00000001 01 07")->kind, 0);
  EXPECT_THROW(
      base::test::read_as<telemetry_reply_packet_t>(base::test::hex("41 01 00000001 01 04")),
      base::prot::invalid_revision_t);
  expect_dropped<telemetry_reply_packet_t>("41 00 00000001 01 03 01 00000002 0002 01030207");
}

}  // namespace
}  // namespace app
