#include "protocol/service/roster_relay_packets.h"

#include <gtest/gtest.h>

#include "protocol/session/packet_test_util.h"

namespace app {
namespace {

using base::test::bytes_t;
using base::test::hex;

// The common part of a request with id 7 and the given type byte.
std::string head(const char* type) {
  return std::string("1b 02 00000007 ") + type + " 0000000000000000 ";
}

roster_request_packet_t request(std::uint32_t type) {
  roster_request_packet_t packet(type);
  packet.request_id = 7;
  packet.roster.id = 3;
  packet.roster.name = "b";
  return packet;
}

TEST(roster_relay_packets, request_bytes_by_type) {
  roster_item_t entry;
  entry.id = 0x11;
  entry.name = "n";
  entry.client_id = 9;
  entry.comment = "c";
  roster_item_t suffixed;
  suffixed.host_name = "10.0.0.5";
  suffixed.path_suffix = "/a";

  struct row_t {
    roster_request_packet_t packet;
    std::string bytes;
  };
  std::vector<row_t> rows;
  rows.push_back({request(1), "1b 02 00000007 01 0000000000000000"});
  rows.push_back({request(2), head("02") + "00000001 62"});
  rows.push_back({request(3), head("03") + "0000000000000003"});
  rows.push_back({request(4), head("04") + "0000000000000003 00000001 62"});
  {
    roster_request_packet_t add = request(6);
    add.item = suffixed;
    add.item.comment = "c";
    rows.push_back({add, head("06") + "01 0000000000000003 00000000 00000000 00000000"
                                      "0000000a 31302e302e302e352f61 00000001 63"});
  }
  rows.push_back({request(7), head("07") + "0000000000000003 0000000000000000"});
  {
    roster_request_packet_t update = request(8);
    update.item = entry;
    rows.push_back({update, head("08") + "01 0000000000000003 0000000000000011 00000001 6e"
                                         "00000009 00000000 00000000 00000001 63"});
  }
  for (const char* type : {"09", "0a"}) {
    roster_request_packet_t tag = request(std::stoul(type, nullptr, 16));
    tag.item.id = 0x11;
    tag.tag.name = "t";
    rows.push_back({tag, head(type) + "0000000000000003 0000000000000011 00000001 74"});
  }
  {
    roster_request_packet_t tags = request(11);
    tags.value = 5;
    rows.push_back({tags, head("0b") + "0000000000000003 0000000000000005"});
  }
  {
    roster_request_packet_t drop = request(12);
    drop.tag.name = "t";
    rows.push_back({drop, head("0c") + "0000000000000003 00000001 74"});
    roster_request_packet_t rename = request(13);
    rename.tag.name = "t";
    rename.new_tag_name = "u";
    rows.push_back({rename, head("0d") + "0000000000000003 00000001 74 00000001 75"});
  }
  {
    roster_request_packet_t many = request(14);
    many.items = {entry, suffixed};
    rows.push_back({many, head("0e") + "01 0000000000000003 00000002"
                                       "00000001 6e 00000009 00000000 00000000 00000001 63"
                                       "00000000 00000000 00000000 0000000a 31302e302e302e352f61"
                                       "00000000"});
  }
  {
    roster_request_packet_t drop = request(15);
    drop.item_ids = {1, 2};
    rows.push_back({drop, head("0f") + "0000000000000003 00000002 0000000000000001"
                                       "0000000000000002"});
    roster_request_packet_t move = request(16);
    move.first_roster_id = 3;
    move.second_roster_id = 4;
    move.item_ids = {1};
    rows.push_back({move, head("10") + "0000000000000003 0000000000000004 00000001"
                                       "0000000000000001"});
  }
  for (const char* type : {"11", "12"}) {
    roster_request_packet_t tag = request(std::stoul(type, nullptr, 16));
    tag.item_ids = {1};
    tag.tag_names = {"t", "u"};
    rows.push_back({tag, head(type) + "0000000000000003 00000001 0000000000000001"
                                      "00000002 00000001 74 00000001 75"});
  }
  {
    roster_request_packet_t drop = request(19);
    drop.tag_names = {"t"};
    rows.push_back({drop, head("13") + "0000000000000003 00000001 00000001 74"});
    roster_request_packet_t rename = request(20);
    rename.item_ids = {1};
    rename.text_1 = "x";
    rename.text_2 = "y";
    rows.push_back({rename, head("14") + "0000000000000003 00000001 0000000000000001"
                                         "00000001 78 00000001 79"});
  }
  for (const row_t& row : rows) {
    EXPECT_EQ(base::test::wire_of(row.packet), hex(row.bytes)) << row.bytes;
  }
}

TEST(roster_relay_packets, query_count_rule) {
  struct row_t {
    std::uint32_t flags;
    std::uint32_t count;
    const char* tail;  // from the flags on
  };
  const row_t rows[] = {
      // Defaults: flags 2 with bit 0 forced, option 1, both option bytes.
      {2, 0, "00000003 01 00000000 00000000 00 00 00000000 000001f4"},
      {1, 2000, "00000001 01 00000000 00000000 00000000 000007d0"},
      {2, 200, "00000003 01 00000000 00000000 00 00 00000000 000000c8"},
      {2, 700, "00000003 01 00000000 00000000 00 00 00000000 000001f4"},
      {2, 499, "00000003 01 00000000 00000000 00 00 00000000 000001f3"},
      {2, 500, "00000003 01 00000000 00000000 00 00 00000000 000001f4"},
      {3, 0, "00000003 01 00000000 00000000 00 00 00000000 00000000"},
  };
  for (const row_t& row : rows) {
    roster_request_packet_t get = request(5);
    get.query.flags = row.flags;
    get.query.count = row.count;
    EXPECT_EQ(base::test::wire_of(get), hex(head("05") + "01 0000000000000003 " + row.tail))
        << row.tail;
  }
  roster_request_packet_t searched = request(5);
  searched.query.text = "s";
  searched.query.tags = {"t"};
  searched.query.offset = 10;
  EXPECT_EQ(base::test::wire_of(searched),
            hex(head("05") + "01 0000000000000003 00000003 01 00000001 73 00000001 00000001 74"
                             "00 00 0000000a 000001f4"));
}

std::unique_ptr<roster_response_packet_t> reply(const std::string& body_hex) {
  return app::test::read_clean<roster_response_packet_t>("1c 02 00000009 " + body_hex);
}

TEST(roster_relay_packets, reply_decoding) {
  // Unsuccessful: nothing follows the code.
  auto failed = reply("1a");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->request_id, 9u);
  EXPECT_EQ(failed->result, result_t::from_category_code(result_category_tqnet, 26));
  EXPECT_EQ(failed->request_type, 0u);
  EXPECT_EQ(failed->roster_id, 0u);

  auto books = reply(
      "01 01 0000000000000000 00000002 0000000000000001 00000001 61 0007"
      "0000000000000002 00000000 0000");
  ASSERT_EQ(books->rosters.size(), 2u);
  EXPECT_STREQ(books->rosters[0].name.c_str(), "a");
  EXPECT_EQ(books->rosters[0].flags, 7u);
  EXPECT_FALSE(books->undecodable);

  auto added = reply("01 02 0000000000000000 0000000000000044");
  ASSERT_EQ(added->rosters.size(), 1u);
  EXPECT_EQ(added->rosters[0].id, 0x44u);
  auto entry = reply("01 06 0000000000000003 0000000000000045");
  ASSERT_EQ(entry->items.size(), 1u);
  EXPECT_EQ(entry->items[0].id, 0x45u);

  // Entries without tags, then with tags (one has none).
  const std::string item = "0000000000000011 00000001 6e 00000005 00000000 00000000 00000000";
  auto plain = reply("01 05 0000000000000003 01 00000000 0000000c 00000001 " + item);
  ASSERT_EQ(plain->items.size(), 1u);
  EXPECT_EQ(plain->total, 12u);
  EXPECT_EQ(plain->items[0].client_id, 5u);
  auto tagged = reply("01 05 0000000000000003 01 00000004 00000002 00000002 " + item +
                      " 00000002 00000001 74 00000001 75 " + item + " 00000000");
  ASSERT_EQ(tagged->items.size(), 2u);
  ASSERT_EQ(tagged->items[0].tags.size(), 2u);
  EXPECT_STREQ(tagged->items[0].tags[1].c_str(), "u");
  EXPECT_TRUE(tagged->items[1].tags.empty());

  auto tags = reply("01 0b 0000000000000003 00000001 00000001 74 00000008 0000000000000063");
  ASSERT_EQ(tags->tags.size(), 1u);
  EXPECT_EQ(tags->tags[0].value, 8u);
  EXPECT_EQ(tags->tag_value, 0x63u);

  auto results = reply(
      "01 0e 0000000000000003 00000003 0000000000000001 01 00000000"
      "0000000000000002 17 00000002 6e6f 0000000000000003 01 00000000");
  ASSERT_EQ(results->results.size(), 3u);
  EXPECT_EQ(results->results[1].item_id, 2u);
  EXPECT_EQ(results->results[1].result, result_t::from_category_code(result_category_tqnet, 23));
  EXPECT_STREQ(results->results[1].message.c_str(), "no");
  EXPECT_EQ(results->results[2].item_id, 3u);

  auto other = reply("01 07 0000000000000003");
  EXPECT_EQ(other->request_type, 7u);
  EXPECT_EQ(other->roster_id, 3u);
}

TEST(roster_relay_packets, undecodable_replies_fail_their_request) {
  // Another item revision, a short list, a count far beyond the bytes:
  // the id stays and the request fails.
  for (const std::string& body :
       {std::string("01 05 0000000000000003 02 00000000 00000000 00000000"),
        std::string("01 01 0000000000000000 00000002 0000000000000001 00000001 61 0007"),
        std::string("01 0e 0000000000000003 7fffffff 0000000000000001 01")}) {
    auto bad = reply(body);
    ASSERT_TRUE(bad) << body;
    EXPECT_TRUE(bad->undecodable) << body;
    EXPECT_EQ(bad->request_id, 9u);
    EXPECT_EQ(bad->result, result_t::from_result_code(result_invalid_packet)) << body;
    EXPECT_TRUE(bad->rosters.empty() && bad->items.empty() && bad->results.empty());
  }
  EXPECT_NE(reply("01 05 0000000000000003 02 00000000 00000000 00000000")->fault.find("item"),
            base::string_t::npos);
  // Another packet revision is no reply at all.
  const bytes_t other_revision = hex("1c 03 00000009 01");
  EXPECT_THROW(base::test::read_as<roster_response_packet_t>(other_revision),
               base::prot::invalid_revision_t);
}

}  // namespace
}  // namespace app
