#include "protocol/peer/transfer_packets.h"

#include <gtest/gtest.h>

#include "protocol/records/wire_bytes_test_util.h"

namespace app {
namespace {

using test::bytes_builder_t;
using test::bytes_t;
using test::packet_bytes;
using test::read_packet_as;

// A file entry with a name only: mask 0, attributes 0, the name.
bytes_builder_t& plain_entry(bytes_builder_t& b, const char* name) {
  return b.u32(0).u32(0).str(name);
}

TEST(session_packet_11_b, clipboard_content) {
  base::byte_buffer_t data;
  data.append("xy", 2);
  const bytes_t bytes = bytes_builder_t().u8(0x11).u8(1).u32(2).buf({'x', 'y'}).take();
  EXPECT_EQ(packet_bytes(session_packet_11_b_t(1, 2, data)), bytes);
  auto back = read_packet_as<session_packet_11_b_t>(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->data.size(), 2u);
}

TEST(clipboard_file_data_packet, fields_by_kind) {
  clipboard_file_data_packet_t chunk(0, 9, 1);
  chunk.number = 2;
  chunk.data.append("d", 1);
  EXPECT_EQ(packet_bytes(chunk),
            bytes_builder_t().u8(0x16).u8(0).u64(9).u32(1).u32(2).buf({'d'}).take());
  clipboard_file_data_packet_t value(2, 9, 1);
  value.number = 3;
  EXPECT_EQ(packet_bytes(value), bytes_builder_t().u8(0x16).u8(2).u64(9).u32(1).u32(3).take());
  // Kind 1 carries only kind, transfer id and value.
  EXPECT_EQ(packet_bytes(clipboard_file_data_packet_t(1, 9, 1)),
            bytes_builder_t().u8(0x16).u8(1).u64(9).u32(1).take());

  // Kind 3: whatever follows is the progress item, kept as its bytes.
  clipboard_file_data_packet_t finished(3, 9, 1);
  finished.item.append("item", 4);
  const bytes_t with_item =
      bytes_builder_t().u8(0x16).u8(3).u64(9).u32(1).bytes({'i', 't', 'e', 'm'}).take();
  EXPECT_EQ(packet_bytes(finished), with_item);
  auto back = read_packet_as<clipboard_file_data_packet_t>(with_item);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->item.size(), 4u);
  back = read_packet_as<clipboard_file_data_packet_t>(
      bytes_builder_t().u8(0x16).u8(3).u64(9).u32(1).take());
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->item.empty());
}

TEST(session_packet_17_b, list_with_and_without_extensions) {
  base::auto_acquire_t<clip_file_list_t> list(new clip_file_list_t);
  list->value().append({"f", 5, 0, -1, {1, 2, 3}});
  const session_packet_17_b_t packet(3, 7, list);
  const bytes_t entries =
      bytes_builder_t().u8(0x17).u8(3).u64(7).u32(1).str("f").u64(5).u32(0).take();
  const bytes_t full = bytes_builder_t().bytes(entries).u64(1).u64(2).u64(3).take();
  EXPECT_EQ(packet_bytes(packet), full);

  auto back = read_packet_as<session_packet_17_b_t>(full);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->entries->value().size(), 1u);
  EXPECT_EQ(back->entries->value()[0].extension[2], 3u);
  EXPECT_TRUE(back->has_extensions);

  back = read_packet_as<session_packet_17_b_t>(entries);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->has_extensions);
  EXPECT_EQ(back->entries->value()[0].size, 5u);
  EXPECT_EQ(back->entries->value()[0].extension[0], 0u);

  EXPECT_EQ(packet_bytes(session_packet_17_b_t(0, 7)), (bytes_t{0x17, 0}));
  EXPECT_EQ(packet_bytes(session_packet_17_b_t(1, 7)),
            bytes_builder_t().u8(0x17).u8(1).u64(7).take());
  EXPECT_FALSE(read_packet_as<session_packet_17_b_t>(
      bytes_builder_t().u8(0x17).u8(3).u64(7).u32(0x10000000).str("f").take()));
}

TEST(clipboard_file_entry_packet, item_when_present) {
  clipboard_file_entry_packet_t packet(1, 2, 3);
  EXPECT_EQ(packet_bytes(packet), bytes_builder_t().u8(0x19).u64(1).u32(2).u32(3).take());
  packet.item.append("n", 1);
  const bytes_t bytes = bytes_builder_t().u8(0x19).u64(1).u32(2).u32(3).bytes({'n'}).take();
  EXPECT_EQ(packet_bytes(packet), bytes);
  auto back = read_packet_as<clipboard_file_entry_packet_t>(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->item.size(), 1u);
}

TEST(file_transfer_packet_28, per_type_fields) {
  struct case_t {
    std::uint8_t type;
    bytes_t tail;  // after channel 5, type and request id 300
  };
  auto p28 = [](std::uint8_t type) {
    file_transfer_packet_28_t packet(5, type, 300);
    packet.value2 = 2;
    packet.value3 = 3;
    packet.value4 = 4;
    packet.value5 = 5;
    packet.path = "c:\\dir";
    packet.second_path = "x\\y";
    packet.size = 6;
    packet.flag = 7;
    return packet;
  };
  const case_t cases[] = {
      {2, {}},
      {6, {}},
      {12, {}},
      {3, {2, 0}},  // no list: count 0
      {4, bytes_builder_t().str("c:\\dir").take()},
      {5, bytes_builder_t().u8(2).str("c:\\dir").take()},
      {8, bytes_builder_t().u32(0).take()},
      {10, {3, 4, 7}},
      {11, bytes_builder_t().u8(2).u8(3).u8(6).u32(0).u8(7).take()},
      {13, bytes_builder_t().str("c:\\dir").u32(0).take()},
      {16, {2}},
      {17, bytes_builder_t().str("c:\\dir").str("x\\y").take()},
      {19, {5}},
      {20, {3}},
  };
  for (const case_t& c : cases) {
    const bytes_t expected =
        bytes_builder_t().u8(0x28).u8(5).u8(c.type).bytes({0xAC, 0x02}).bytes(c.tail).take();
    EXPECT_EQ(packet_bytes(p28(c.type)), expected) << int(c.type);
    auto back = read_packet_as<file_transfer_packet_28_t>(expected);
    ASSERT_TRUE(back) << int(c.type);
    EXPECT_EQ(back->request_id, 300u);
    EXPECT_EQ(back->channel_id(), 5u);
  }
  EXPECT_EQ(packet_bytes(p28(1)), (bytes_t{0x28, 5, 1}));
  EXPECT_EQ(packet_bytes(p28(21)), (bytes_t{0x28, 5, 21}));
}

TEST(file_transfer_packet_28, paths_lists_and_entries_read_back) {
  // Names travel as they are: a backslash is a character of a Linux name.
  file_transfer_packet_28_t paths(1, 14, 1);
  paths.path = "a\\b";
  paths.paths = {"c\\d", "e"};
  auto back = read_packet_as<file_transfer_packet_28_t>(packet_bytes(paths));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->path, base::string_t("a\\b"));
  ASSERT_EQ(back->paths.size(), 2u);
  EXPECT_EQ(back->paths[0], base::string_t("c\\d"));

  file_transfer_packet_28_t listing(1, 9, 2);
  listing.entries.append(file_info_t("one"));
  bytes_builder_t b;
  b.u8(0x28).u8(1).u8(9).u8(2).u8(0).u8(1);
  const bytes_t bytes = plain_entry(b, "one").take();
  EXPECT_EQ(packet_bytes(listing), bytes);
  back = read_packet_as<file_transfer_packet_28_t>(bytes);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->entries.size(), 1u);
  EXPECT_EQ(back->entries[0].name, base::string_t("one"));

  EXPECT_TRUE(file_transfer_packet_28_t::is_request_type(2));
  EXPECT_FALSE(file_transfer_packet_28_t::is_request_type(3));
  std::uint32_t mask = 0;
  for (std::uint32_t t = 0; t < 32; ++t) {
    if (file_transfer_packet_28_t::is_request_type(t)) mask |= 1u << t;
  }
  EXPECT_EQ(mask, 0xAF554u);
}

TEST(file_transfer_packet_29, per_type_fields) {
  // Kinds 0 and 7 keep what follows their event to the record's end.
  for (std::uint8_t kind : {0, 7}) {
    file_transfer_packet_29_t report(2, kind);
    report.value = 9;
    const std::uint8_t tail[] = {0, 1, 2, 0xff};
    report.body.append(tail, sizeof tail);
    const bytes_t bytes{0x29, 2, kind, 9, 0, 1, 2, 0xff};
    EXPECT_EQ(packet_bytes(report), bytes) << int(kind);
    auto read = read_packet_as<file_transfer_packet_29_t>(bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->value, 9);
    ASSERT_EQ(read->body.size(), 4u);
    EXPECT_EQ(read->body.peek(4)[3], 0xff);
    read = read_packet_as<file_transfer_packet_29_t>({0x29, 2, kind, 3});
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->body.empty());
    EXPECT_FALSE(read_packet_as<file_transfer_packet_29_t>({0x29, 2, kind}));
  }

  file_transfer_packet_29_t status(2, 1);
  status.value_a = 1;
  status.value_b = 2;
  status.value_c = 3;
  status.flag = true;
  EXPECT_EQ(packet_bytes(status),
            bytes_builder_t().u8(0x29).u8(2).u8(1).u32(1).u32(2).u32(3).u8(1).take());

  file_transfer_packet_29_t lists(2, 4);
  lists.lists[1].append(file_info_t("m"));
  bytes_builder_t l;
  l.u8(0x29).u8(2).u8(4).u8(0).u8(1);
  plain_entry(l, "m").u8(0);
  const bytes_t list_bytes = l.take();
  EXPECT_EQ(packet_bytes(lists), list_bytes);
  auto back = read_packet_as<file_transfer_packet_29_t>(list_bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->lists[1].size(), 1u);

  file_transfer_packet_29_t a(2, 5);
  a.value_a = 4;
  EXPECT_EQ(packet_bytes(a), bytes_builder_t().u8(0x29).u8(2).u8(5).u32(4).take());
  file_transfer_packet_29_t six(2, 6);
  six.value_a = 4;
  six.value_c = 5;
  EXPECT_EQ(packet_bytes(six), bytes_builder_t().u8(0x29).u8(2).u8(6).u32(4).u32(5).u8(0).take());
  EXPECT_EQ(packet_bytes(file_transfer_packet_29_t(2, 3)), (bytes_t{0x29, 2, 3}));
  // The reader always reads three lists for type 4.
  EXPECT_FALSE(read_packet_as<file_transfer_packet_29_t>({0x29, 2, 4, 0, 0}));
}

}  // namespace
}  // namespace app
