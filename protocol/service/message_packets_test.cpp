#include "protocol/service/message_packets.h"

#include <gtest/gtest.h>

#include "protocol/session/packet_test_util.h"

namespace app {
namespace {

using test::expect_dropped;
using test::read_clean;

TEST(message_packets, requests_events_notices) {
  EXPECT_WIRE(message_request_packet_t("t", "", 2, 3, base::auto_blob_t("k", 1)),
              "35 00000001 74 00000000 0002 00000003 0000000000000000 00000001 6b");
  EXPECT_WIRE(message_event_packet_t(1, 2, "m", "", ""),
              "47 01 00000002 00000001 6d 00000000 00000000");
  EXPECT_WIRE(message_notice_packet_t(1, 2), "56 0000000000000001 00000002");
  EXPECT_TRUE(message_event_packet_t::enabled(1, 0));
  EXPECT_FALSE(message_event_packet_t::enabled(1, 1));
  EXPECT_TRUE(message_event_packet_t::enabled(6, 2));
  EXPECT_FALSE(message_event_packet_t::enabled(7, 3));
}

TEST(message_packets, message_fields_by_result_kind_and_flags) {
  // A failed result: 1 + 4 + 4 + 4 bytes after the id.
  message_packet_t failed(result_t::from_result_code(result_timeout));
  failed.channel = 2;
  failed.refresh_seconds = 3;
  EXPECT_WIRE(failed, "36 00 00000004 00000002 00000003");

  message_packet_t picture(result_t::from_result_code(result_success));
  picture.type = 1;
  picture.text = "a";
  picture.image = base::auto_blob_t("p", 1);
  picture.display_seconds = 6;
  const std::string common_head =
      "36 00 00000001 %FLAGS% 00000000 00000001 61 00000000 00000000 00000000 0000 01";
  auto with_flags = [&](const char* flags) {
    std::string s = common_head;
    s.replace(s.find("%FLAGS%"), 7, flags);
    return s;
  };
  const std::string tail = "00000000 00000000 00000000 00000006 00000000";
  EXPECT_WIRE(picture,
              with_flags("0000000000000000") + "00000001 70" + tail + "0000 0000 00000006");
  picture.flags = message_packet_t::flag_image_name | message_packet_t::flag_display_flags;
  picture.image_name = "c";
  picture.display_flags = 9;
  EXPECT_WIRE(picture, with_flags("0000000000000011") + "00000001 63" + tail +
                           "0000000000000009 0000 0000 00000006");
  picture.flags = message_packet_t::flag_properties;
  picture.properties = "g";
  const std::string ends_with_g =
      with_flags("0000000000000008") + "00000001 70" + tail + "0000 0000 00000006 00000001 67";
  EXPECT_WIRE(picture, ends_with_g);
  EXPECT_STREQ(read_clean<message_packet_t>(ends_with_g)->properties.c_str(), "g");

  // Type 0 repeats the text and adds the background colour.
  message_packet_t text(result_t::from_result_code(result_success));
  text.text = "a";
  text.title = "d";
  const std::string text_bytes =
      "36 00 00000001 0000000000000003 00000000 00000001 61 00000000 00000000 00000000 0000 00"
      "00000001 64 00000001 61 00000000 00000000 00000000"
      "00000000 00000000 00000000 00000000 00000000"
      "0000000000000000 0000000000000000 0000 0000 00000000";
  text.flags = 3;
  EXPECT_WIRE(text, text_bytes);
  EXPECT_STREQ(read_clean<message_packet_t>(text_bytes)->title.c_str(), "d");
  expect_dropped<message_packet_t>(text_bytes.substr(0, text_bytes.size() - 9));
}

}  // namespace
}  // namespace app
