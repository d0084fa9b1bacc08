#include "protocol/service/message_relay_map.h"

#include <gtest/gtest.h>

#include "base/error/result_codes.h"
#include "protocol/session/packet_test_util.h"

namespace app {
namespace {

using base::test::hex;
using base::test::read_as;

tqnet::packet_30_t relay_reply(const char* bytes) {
  auto read = read_as<tqnet::packet_30_t>(hex(bytes));
  EXPECT_FALSE(read.failed) << bytes;
  EXPECT_EQ(read.left, 0u) << bytes;
  return std::move(*read.packet);
}

// Every relay field lands in its place of the process's reply, given as
// the reply's own bytes.
TEST(message_relay_map, text_tile_field_by_field) {
  const tqnet::packet_30_t relay = relay_reply(
      "30 03 00000001 01 000000000000000f"           // flags: both stamps, size group, properties
      " 0000000a 00000001 58 00000002 6964 0003 00"  // channel 10, text, id, u16, type 0
      " 00000001 54 00000001 58 00000004 00000005 00000006"  // title, text, three colours
      " 00000001 75 00000007 00000008 00000002 7472"         // url, seconds, u32, tracking id
      " 0000000000000009 000000000000000a 000b 000c 0d 0e"   // display, report, size group
      " 000f 0010 00000011 00000003 613d31");  // u16, u16, display seconds, properties
  const message_packet_t mapped = message_reply_from_relay(relay, 10, "en");
  EXPECT_WIRE(mapped,
              "36 01 00000001 000000000000000b"  // success; the size group's bit dropped
              " 0000000a 00000001 58 00000007 00000002 6964 00000002 656e 0003 00"
              " 00000001 54 00000001 58 00000004 00000005 00000006"
              " 00000001 75 00000007 00000008 00000011 00000002 7472"
              " 0000000000000009 000000000000000a"
              " 000f 0010 00000011 00000003 613d31");
}

TEST(message_relay_map, image_by_name_and_by_bytes) {
  const tqnet::packet_30_t named = relay_reply(
      "30 03 00000001 01 0000000000000010 00000000 00000000 00000000 0000 01"
      " 00000005 612e706e67 00000000 00000000 00000000 00000000 0001 0002 00000003");
  const message_packet_t by_name = message_reply_from_relay(named, 0, "");
  EXPECT_EQ(by_name.image_name, base::string_t("a.png"));
  EXPECT_EQ(by_name.display_seconds, 3u);
  EXPECT_WIRE(by_name,
              "36 01 00000001 0000000000000010 00000000 00000000 00000000 00000000 00000000 0000 01"
              " 00000005 612e706e67"
              " 00000000 00000000 00000000 00000003 00000000 0001 0002 00000003");

  const tqnet::packet_30_t bytes = relay_reply(
      "30 03 00000001 01 0000000000000000 00000001 00000000 00000000 0000 02"
      " 00000001 61 00000001 62 00000001 00000002 00000002 abcd"
      " 00000000 00000000 00000000 00000000 0001 0002 00000003");
  const message_packet_t by_bytes = message_reply_from_relay(bytes, 1, "de");
  EXPECT_EQ(by_bytes.image.size(), 2u);
  EXPECT_EQ(by_bytes.title, base::string_t("a"));
  EXPECT_EQ(by_bytes.text, base::string_t("b"));
  EXPECT_EQ(by_bytes.language, base::string_t("de"));
  EXPECT_EQ(by_bytes.text_color, 2u);
  auto back = read_as<message_packet_t>(base::test::wire_of(by_bytes));
  EXPECT_FALSE(back.failed);
  EXPECT_EQ(back.packet->text, base::string_t("b"));
}

TEST(message_relay_map, failures_keep_channel_and_seconds) {
  struct case_t {
    const char* relay;
    const char* process;
  };
  const case_t cases[] = {
      {"30 03 00000001 17 00000005 00000006", "36 01 00000017 00000005 00000006"},
      {"30 03 00000001 1d 00000005 00000006", "36 01 0000001d 00000005 00000006"},
      // Another failure carries nothing: the requested channel goes back.
      {"30 03 00000001 07", "36 01 00000007 00000068 00000000"},
  };
  for (const case_t& c : cases) {
    EXPECT_WIRE(message_reply_from_relay(relay_reply(c.relay), 104, "en"), c.process);
  }
  EXPECT_WIRE(message_reply_failure(result_t::from_result_code(result_timeout), 12),
              "36 00 00000004 0000000c 00000000");
}

}  // namespace
}  // namespace app
