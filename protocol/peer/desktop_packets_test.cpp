#include "protocol/peer/desktop_packets.h"

#include <gtest/gtest.h>

#include "protocol/records/wire_bytes_test_util.h"

namespace app {
namespace {

using test::bytes_builder_t;
using test::bytes_t;
using test::packet_bytes;
using test::read_packet_as;

frame_tile_t tile(std::uint32_t kind, std::uint16_t column, std::uint16_t row, std::uint16_t ra,
                  std::uint16_t rb, std::uint32_t v1 = 0, std::uint32_t v2 = 0) {
  frame_tile_t t;
  t.kind = kind;
  t.column = column;
  t.row = row;
  t.reference_a = ra;
  t.reference_b = rb;
  t.value1 = v1;
  t.value2 = v2;
  return t;
}

constexpr std::uint16_t none = frame_tile_t::no_reference;

// The packet's bytes up to the tiles, for a plain format with byte A 3.
bytes_builder_t frame_head(std::uint32_t tiles) {
  return bytes_builder_t().u8(0x0b).u8(4).u8(9).u8(1).u32(tiles).u8(0x20).u8(3).u8(0).u8(0);
}

TEST(frame_update_packet, following_tiles_leave_out_their_position) {
  frame_update_t update;
  update.format_byte = 0x20;
  update.format = {0, 3, 0};
  update.tiles.append(tile(0, 5, 2, 0, 7, 0x1111, 0x2222));
  update.tiles.append(tile(0, 6, 2, 0, none, 1, 2));
  update.tiles.append(tile(1, 7, 2, 0, none));
  update.tiles.append(tile(1, 0, 3, 0, none));
  const frame_update_packet_t packet(4, 9, 1, std::move(update));
  const bytes_t bytes = frame_head(4)
                            .u8(0x00)  // kind 0, code 0
                            .u16(5)
                            .u16(2)
                            .u16(7)  // RB
                            .u16(0x1111)
                            .u16(0x2222)
                            .u8(0x41)  // follows, code 1
                            .u16(1)
                            .u16(2)
                            .u8(0x49)  // follows, kind 1: nothing more
                            .u8(0x09)  // kind 1, new row
                            .u16(0)
                            .u16(3)
                            .u32(0)
                            .u32(0)
                            .u32(0)
                            .take();
  EXPECT_EQ(packet_bytes(packet), bytes);
  EXPECT_EQ(packet.channel_id(), 4u);
  EXPECT_EQ(packet.channel_kind(), 9);

  auto back = read_packet_as<frame_update_packet_t>(bytes);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->update.tiles.size(), 4u);
  EXPECT_EQ(back->update.tiles[0], tile(0, 5, 2, 0, 7, 0x1111, 0x2222));
  EXPECT_EQ(back->update.tiles[1], tile(0, 6, 2, 0, none, 1, 2));
  EXPECT_EQ(back->update.tiles[2], tile(1, 7, 2, 0, none));
  EXPECT_EQ(back->update.tiles[3], tile(1, 0, 3, 0, none));
}

TEST(frame_update_packet, every_reference_code_round_trips) {
  struct case_t {
    std::uint16_t ra, rb;
    std::uint8_t code;
    std::uint32_t reference_bytes;
  };
  const case_t cases[] = {{0, 7, 0, 2},    {0, none, 1, 0},    {4, 5, 2, 4},
                          {none, 0, 3, 0}, {none, none, 4, 0}, {none, 9, 5, 2}};
  for (const case_t& c : cases) {
    EXPECT_EQ(frame_update_packet_t::reference_code(c.ra, c.rb), c.code);
    for (std::uint32_t kind : {0u, 2u, 4u, 6u}) {
      frame_update_t update;
      update.format = {0, 3, 0};
      update.tiles.append(tile(kind, 1, 1, c.ra, c.rb, 5, 6));
      const frame_update_packet_t packet(0, 0, 0, std::move(update));
      const bytes_t bytes = packet_bytes(packet);
      // Kind 6 carries no references; the others as their code says.
      const std::uint32_t refs = kind == 6 ? 0 : c.reference_bytes;
      EXPECT_EQ(bytes.size(), 12u + 1 + 4 + refs + 4 + 12) << c.code << " kind " << kind;
      auto back = read_packet_as<frame_update_packet_t>(bytes);
      ASSERT_TRUE(back);
      const frame_tile_t expected =
          kind == 6 ? tile(kind, 1, 1, 0, none, 5, 6) : tile(kind, 1, 1, c.ra, c.rb, 5, 6);
      EXPECT_EQ(back->update.tiles[0], expected) << c.code << " kind " << kind;
    }
  }
}

TEST(frame_update_packet, format_escape_pairs_and_planes) {
  frame_update_t update;
  update.format = {7, 3, 4};
  update.pair_count = 2;
  update.pairs[0] = {-1, 2};
  update.pairs[1] = {3, -4};
  update.planes[0].append("ab", 2);
  const frame_update_packet_t packet(1, 2, 3, std::move(update));
  const bytes_t bytes = bytes_builder_t()
                            .u8(0x0b)
                            .u8(1)
                            .u8(2)
                            .u8(3)
                            .u32(0)
                            .u8(0)
                            .bytes({0, 1, 7})  // escape, revision, format code
                            .u8(3)
                            .u8(4)
                            .u8(2)
                            .u32(0xFFFFFFFF)
                            .u32(2)
                            .u32(3)
                            .u32(0xFFFFFFFC)
                            .buf({'a', 'b'})
                            .u32(0)
                            .u32(0)
                            .take();
  EXPECT_EQ(packet_bytes(packet), bytes);
  auto back = read_packet_as<frame_update_packet_t>(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->update.format, (frame_format_t{7, 3, 4}));
  EXPECT_EQ(back->update.pair_count, 2u);
  EXPECT_EQ(back->update.pairs[1], (frame_update_t::offset_pair_t{3, -4}));
  EXPECT_EQ(back->update.planes[0].size(), 2u);

  // A plain format whose byte A is 0 still reads back: it gets an escape.
  frame_update_t zero;
  zero.format = {0, 0, 5};
  auto again = read_packet_as<frame_update_packet_t>(
      packet_bytes(frame_update_packet_t(0, 0, 0, std::move(zero))));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->update.format, (frame_format_t{0, 0, 5}));
}

TEST(frame_update_packet, refuses_counts_the_record_or_data_cannot_hold) {
  // Three offset pairs.
  bytes_t three = bytes_builder_t()
                      .u8(0x0b)
                      .bytes({0, 0, 0})
                      .u32(0)
                      .u8(0)
                      .u8(3)
                      .u8(0)
                      .u8(3)
                      .u64(0)
                      .u64(0)
                      .u64(0)
                      .u32(0)
                      .u32(0)
                      .u32(0)
                      .take();
  EXPECT_FALSE(read_packet_as<frame_update_packet_t>(three));
  // A tile count far beyond the bytes.
  EXPECT_FALSE(read_packet_as<frame_update_packet_t>(bytes_builder_t()
                                                         .u8(0x0b)
                                                         .bytes({0, 0, 0})
                                                         .u32(0xFFFFFFFF)
                                                         .bytes({0, 3, 0, 0, 0x09})
                                                         .take()));
  // A tile cut short.
  EXPECT_FALSE(read_packet_as<frame_update_packet_t>(frame_head(1).u8(0x00).u16(5).take()));
}

TEST(display_list_packet, scales_are_optional) {
  display_list_packet_t packet;
  packet.channel = 2;
  display_record_t display;
  display.flag = true;
  display.rect = {0, 0, 1920, 1080};
  display.scale_x = 2000000;
  packet.displays.append(display);
  const bytes_t head =
      bytes_builder_t().u8(0x08).u8(2).u8(1).u8(1).u32(0).u32(0).u32(1920).u32(1080).take();
  const bytes_t full = bytes_builder_t().bytes(head).u32(2000000).u32(1000000).take();
  EXPECT_EQ(packet_bytes(packet), full);

  auto back = read_packet_as<display_list_packet_t>(head);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->displays.size(), 1u);
  EXPECT_EQ(back->displays[0].rect.right, 1920);
  EXPECT_EQ(back->displays[0].scale_x, 1000000u);
  back = read_packet_as<display_list_packet_t>(full);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->displays[0].scale_x, 2000000u);
  EXPECT_EQ(packet_bytes(display_list_packet_t()), (bytes_t{0x08, 0, 0}));
}

TEST(cursor_packet, channel_byte_between_head_and_tail) {
  base::auto_acquire_t<cursor_record_t> record(new cursor_record_t);
  record->flags = cursor_record_t::flag_second_image;
  record->x = 3;
  record->has_second_image = false;
  const cursor_packet_t packet(6, record);
  const bytes_t bytes = bytes_builder_t().u8(0x0c).u32(8).u16(3).u16(0).u8(6).u8(0).take();
  EXPECT_EQ(packet_bytes(packet), bytes);
  auto back = read_packet_as<cursor_packet_t>(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->channel_id(), 6u);
  EXPECT_EQ(back->cursor->x, 3);
  EXPECT_FALSE(
      read_packet_as<cursor_packet_t>(bytes_builder_t().u8(0x0c).u32(8).u16(3).u16(0).take()));
}

TEST(desktop_packets, small_packets_byte_exact) {
  struct case_t {
    bytes_t written;
    bytes_t expected;
  };
  const case_t cases[] = {
      {packet_bytes(session_packet_09_t(4)), {0x09, 4}},
      {packet_bytes(session_packet_0a_b_t(1, 2, 3, 4)),
       bytes_builder_t().u8(0x0a).u8(1).u32(2).u32(3).u8(4).take()},
      {packet_bytes(visible_area_packet_t()), {0x0d, 0}},
      {packet_bytes(visible_area_packet_t(base::rect_t(-1, 2, 300, 4))),
       bytes_builder_t()
           .u8(0x0d)
           .u8(1)
           .bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 2, 0xAC, 2, 4})
           .take()},
      {packet_bytes(session_packet_14_b_t(1, true)), {0x14, 1, 1}},
      {packet_bytes(session_packet_14_b_t(2, false, {5, -6})),
       bytes_builder_t().u8(0x14).u8(2).u8(0).u32(5).u32(0xFFFFFFFA).take()},
      {packet_bytes(session_packet_1d_t(9)), bytes_builder_t().u8(0x1d).u8(1).u32(9).take()},
      {packet_bytes(session_packet_49_t()), {0x49, 0xFF}},
      {packet_bytes(session_packet_52_t(true, 0x0000000700001234)),
       bytes_builder_t().u8(0x52).u8(1).u16(0x1234).u16(7).take()},
      {packet_bytes(whiteboard_stroke_start_packet_t(0x04030201, -1, 1)),
       bytes_builder_t().u8(0x3c).bytes({1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 1}).take()},
      {packet_bytes(whiteboard_stroke_end_packet_t(0, 0, true)), {0x3d, 0, 0, 1}},
      {packet_bytes(whiteboard_tool_packet_t(dt_pointer)), {0x3e, 0}},
      {packet_bytes(whiteboard_tool_packet_t(dt_clear_all)), {0x3e, 10}},
  };
  for (const case_t& c : cases) EXPECT_EQ(c.written, c.expected);
}

TEST(desktop_packets, readers_from_hand_written_bytes) {
  auto area = read_packet_as<visible_area_packet_t>({0x0d, 1, 1, 2, 3, 4});
  ASSERT_TRUE(area);
  EXPECT_EQ(area->area.bottom, 4);
  EXPECT_FALSE(read_packet_as<visible_area_packet_t>({0x0d, 1, 1, 2}));
  auto state = read_packet_as<session_packet_14_b_t>(
      bytes_builder_t().u8(0x14).u8(2).u8(1).u32(5).u32(6).take());
  ASSERT_TRUE(state);
  EXPECT_EQ(state->point.y, 6);
  auto value = read_packet_as<session_packet_1d_t>({0x1d, 0});
  ASSERT_TRUE(value);
  EXPECT_EQ(value->kind, 0);
  EXPECT_FALSE(read_packet_as<session_packet_49_t>({0x49}));
  auto start = read_packet_as<whiteboard_stroke_start_packet_t>({0x3c, 1, 2, 3, 4, 5, 6});
  ASSERT_TRUE(start);
  EXPECT_EQ(start->settings_word(), 0x04030201u);
  auto half =
      read_packet_as<session_packet_52_t>(bytes_builder_t().u8(0x52).u8(0).u16(1).u16(2).take());
  ASSERT_TRUE(half);
  EXPECT_EQ(half->second_value, 2);
  auto sequenced = read_packet_as<session_packet_0a_b_t>(
      bytes_builder_t().u8(0x0a).u8(7).u32(1).u32(2).u8(3).take());
  ASSERT_TRUE(sequenced);
  EXPECT_EQ(sequenced->channel_id(), 7u);
}

TEST(desktop_packets, one_field_packets_read_back) {
  EXPECT_TRUE(test::reads_and_writes_back<session_packet_09_t>({0x09, 3}));
  EXPECT_TRUE(test::reads_and_writes_back<session_packet_49_t>({0x49, 0x7f}));
  EXPECT_TRUE(
      test::reads_and_writes_back<whiteboard_stroke_end_packet_t>({0x3d, 0xAC, 0x02, 5, 1}));
  EXPECT_TRUE(test::reads_and_writes_back<whiteboard_tool_packet_t>({0x3e, 7}));
}

}  // namespace
}  // namespace app
