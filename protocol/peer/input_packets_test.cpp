#include "protocol/peer/input_packets.h"

#include <gtest/gtest.h>

#include "protocol/records/wire_bytes_test_util.h"

namespace app {
namespace {

using test::bytes_builder_t;
using test::bytes_t;
using test::packet_bytes;
using test::read_packet_as;

TEST(key_packet, translated_from_a_key_event) {
  key_event_t event;
  event.flags = key_event_t::flag_key_up | 0x1;
  event.scan_code = 0x1e;
  event.extended = 1;
  const key_packet_t up(7, event);
  EXPECT_EQ(packet_bytes(up), (bytes_t{0x0e, 7, 0, 0x1e, 0x03}));
  EXPECT_STREQ(up.operation_name(), "op_key_up");
  EXPECT_EQ(up.modifier_text(), base::string_t("C  E"));
  EXPECT_EQ(up.channel_id(), 7u);
  EXPECT_EQ(up.channel_kind(), 1);
  EXPECT_TRUE(up.has_channel());

  event.flags = 0x6;  // keypad and bit 2
  event.extended = 0;
  const key_packet_t down(8, event);
  EXPECT_EQ(packet_bytes(down), (bytes_t{0x0e, 8, 1, 0x1e, 0x0c}));
  EXPECT_EQ(down.modifier_text(), base::string_t(" NS "));

  auto back = read_packet_as<key_packet_t>({0x0e, 3, 2, 4, 5});
  ASSERT_TRUE(back);
  EXPECT_EQ(back->channel, 3);
  EXPECT_STREQ(back->operation_name(), "unknown");
  EXPECT_EQ(back->modifiers, 5);
}

TEST(key_event_packet, carries_the_event_without_scan_code) {
  key_event_t event{key_event_t::op_char, 0x41, 0x9, 0x263a, 30, 1};
  const key_event_packet_t packet(2, event);
  const bytes_t bytes = bytes_builder_t().u8(0x1e).u8(2).u8(2).u16(0x41).u16(9).u32(0x263a).take();
  EXPECT_EQ(packet_bytes(packet), bytes);
  EXPECT_EQ(packet.flag_text(), base::string_t("C  U"));
  auto back = read_packet_as<key_event_packet_t>(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->event.character, 0x263au);
  EXPECT_EQ(back->event.scan_code, 0);
}

TEST(keyboard_packets, text_and_signal) {
  const bytes_t text = bytes_builder_t().u8(0x4e).u8(4).u32(0).str("hi").take();
  EXPECT_EQ(packet_bytes(text_input_packet_t(4, "hi")), text);
  auto back = read_packet_as<text_input_packet_t>(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->text, base::string_t("hi"));
  EXPECT_EQ(packet_bytes(session_packet_0f_t(9)), (bytes_t{0x0f, 9}));
  EXPECT_FALSE(read_packet_as<session_packet_0f_t>({0x0f}));
}

TEST(pointer_packet, full_short_and_relative_forms) {
  const bytes_t full = bytes_builder_t()
                           .u8(0x10)
                           .u16(100)
                           .u16(200)
                           .u16(0xFFFF)          // wheel -1
                           .bytes({0xAC, 0x02})  // buttons 300
                           .u8(6)
                           .u8(0)
                           .u8(0)
                           .u8(0)
                           .take();
  EXPECT_EQ(packet_bytes(pointer_packet_t(6, 100, 200, -1, 300)), full);

  const bytes_t relative = bytes_builder_t()
                               .u8(0x10)
                               .u16(0)
                               .u16(0)
                               .u16(0)
                               .u8(1)
                               .u8(7)
                               .bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F})  // dx -1
                               .u8(5)
                               .u8(1)
                               .take();
  EXPECT_EQ(packet_bytes(pointer_packet_t::relative_move(7, 0, 1, -1, 5)), relative);
  auto back = read_packet_as<pointer_packet_t>(relative);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->dx, -1);
  EXPECT_EQ(back->dy, 5);
  EXPECT_TRUE(back->relative);

  // Five bytes: x, y and the sequence byte of older peers.
  back = read_packet_as<pointer_packet_t>({0x10, 0, 1, 0, 2, 9});
  ASSERT_TRUE(back);
  EXPECT_EQ(back->x, 1);
  EXPECT_EQ(back->y, 2);
  EXPECT_EQ(back->channel, 9);
  EXPECT_EQ(back->buttons, 0u);

  // Wheel and buttons without the later groups.
  back = read_packet_as<pointer_packet_t>({0x10, 0, 1, 0, 2, 0, 3, 4});
  ASSERT_TRUE(back);
  EXPECT_EQ(back->wheel, 3);
  EXPECT_EQ(back->buttons, 4u);
  EXPECT_EQ(back->channel, 0);

  back->set_channel_id(0x1ff);
  EXPECT_EQ(back->channel_id(), 0xffu);
}

// An extended pointer header as written by hand, up to the point length.
bytes_builder_t extended_head(std::uint16_t header_length, std::uint8_t content, std::uint8_t count,
                              std::uint32_t point_flags) {
  return bytes_builder_t()
      .u8(0x44)
      .u8(3)
      .u16(header_length)
      .u8(2)
      .u8(1)
      .u32(0x10)
      .u8(content)
      .u32(0xFFFFFFFE)
      .u32(5)
      .u8(count)
      .u32(6)
      .u32(point_flags);
}

TEST(extended_pointer_packet, lengths_follow_the_flags) {
  extended_pointer_packet_t packet;
  EXPECT_EQ(packet.header_length(), 26);
  EXPECT_EQ(packet.point_length(), 4);
  packet.content_flags = 0x02;
  EXPECT_EQ(packet.header_length(), 38);
  packet.content_flags = 0x01;
  EXPECT_EQ(packet.header_length(), 30);
  packet.point_flags = 3;
  EXPECT_EQ(packet.point_length(), 12);
  EXPECT_EQ(to_fixed_point(1.5f), 24576);
  EXPECT_EQ(from_fixed_point(24576), 1.5f);
  EXPECT_EQ(to_fixed_point(-1.00006f), -16384);  // toward zero
  EXPECT_EQ(to_fixed_point(1e30f), 2147483647);
}

TEST(extended_pointer_packet, byte_exact_with_precise_coordinates_and_points) {
  extended_pointer_packet_t packet;
  packet.channel = 3;
  packet.kind = 2;
  packet.sub_kind = 1;
  packet.state = 0x10;
  packet.content_flags = 0x02;
  packet.value_a = -2;
  packet.value_b = 5;
  packet.value_c = 6;
  packet.point_flags = 3;
  packet.precise_x = 1.5f;
  packet.precise_y = -0.25f;
  packet.value_d = 8;
  packet.add_point({0, 1, 2.0f, 3.0f});
  packet.add_point({0, 2, 0.5f, 0.0f});
  const bytes_t bytes = extended_head(38, 0x02, 2, 3)
                            .u32(24576)
                            .u32(0xFFFFF000)  // -0.25
                            .u32(8)
                            .u16(12)
                            .u32(1)
                            .u32(32768)
                            .u32(49152)
                            .u32(2)
                            .u32(8192)
                            .u32(0)
                            .take();
  EXPECT_EQ(packet_bytes(packet), bytes);

  auto back = read_packet_as<extended_pointer_packet_t>(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->value_a, -2);
  EXPECT_EQ(back->precise_x, 1.5f);
  EXPECT_EQ(back->precise_y, -0.25f);
  EXPECT_EQ(back->value_d, 8u);
  ASSERT_EQ(back->points.size(), 2u);
  EXPECT_EQ(back->points[0].x, 2.0f);
  EXPECT_EQ(back->points[1].x, 0.5f);
  back->set_channel_id(9);
  EXPECT_EQ(back->channel_id(), 3u);
}

TEST(extended_pointer_packet, longer_records_are_skipped_shorter_ones_fail) {
  // A header with 3 bytes more than this reader knows, and points of 10
  // bytes of which it knows 8.
  const bytes_t longer = extended_head(29, 0, 2, 1)
                             .u16(10)
                             .bytes({0xEE, 0xEE, 0xEE})
                             .u32(4)
                             .u32(16384)
                             .u16(0xEEEE)
                             .u32(4)
                             .u32(32768)
                             .u16(0xEEEE)
                             .take();
  auto back = read_packet_as<extended_pointer_packet_t>(longer);
  ASSERT_TRUE(back);
  // Two points with one id: one point with the second one's values.
  ASSERT_EQ(back->points.size(), 1u);
  EXPECT_EQ(back->points[0].id, 4u);
  EXPECT_EQ(back->points[0].x, 2.0f);

  // A header length below the known fields.
  EXPECT_FALSE(read_packet_as<extended_pointer_packet_t>(extended_head(25, 0, 0, 0).u16(4).take()));
  // A point length below the point's fields (x needs 8 bytes).
  EXPECT_FALSE(read_packet_as<extended_pointer_packet_t>(
      extended_head(26, 0, 1, 1).u16(4).u32(1).u32(0).take()));
  // A point count beyond the data.
  EXPECT_FALSE(
      read_packet_as<extended_pointer_packet_t>(extended_head(26, 0, 3, 0).u16(4).u32(1).take()));
  // A stated length beyond the data.
  EXPECT_FALSE(
      read_packet_as<extended_pointer_packet_t>(extended_head(26, 0, 1, 0).u16(400).u32(1).take()));
}

TEST(input_packets, feedback_and_cursor_position) {
  EXPECT_EQ(packet_bytes(input_feedback_packet_t(16)), bytes_builder_t().u8(0x1c).u32(16).take());
  const bytes_t position = bytes_builder_t()
                               .u8(0x13)
                               .bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F})
                               .bytes({0xAC, 0x02})
                               .u8(1)
                               .take();
  EXPECT_EQ(packet_bytes(cursor_position_packet_t(-1, 300, true)), position);
  auto back = read_packet_as<cursor_position_packet_t>(position);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->x, -1);
  EXPECT_EQ(back->y, 300);
  EXPECT_FALSE(back->has_channel());
}

TEST(input_packets, feedback_reads_back) {
  EXPECT_TRUE(test::reads_and_writes_back<input_feedback_packet_t>({0x1c, 0, 0, 0, 10}));
  EXPECT_FALSE(read_packet_as<input_feedback_packet_t>({0x1c, 0, 0}));
}

}  // namespace
}  // namespace app
