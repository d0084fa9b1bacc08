#include "protocol/service/roster_packets.h"

#include <gtest/gtest.h>

#include "protocol/service/roster_names.h"
#include "protocol/session/packet_test_util.h"

namespace app {
namespace {

using test::expect_dropped;
using test::read_clean;

TEST(roster_packets, requests_by_req_type) {
  // 21, 22 and 23 carry only req_type, word and token.
  for (const std::uint8_t bare : {21, 22, 23}) {
    roster_items_packet_t request(bare);
    request.roster_id = 9;
    EXPECT_EQ(base::test::wire_of(request).size(), 1u + 1 + 8 + 4) << int(bare);
  }
  roster_items_packet_t add(req_add_roster_item);
  add.token = base::auto_blob_t("t", 1);
  add.roster_id = 2;
  add.item.id = 99;  // mode 2 has no id
  add.item.name = "n";
  add.item.client_id = 5;
  add.item.host_name = "h";
  add.item.comment = "d";
  const std::string add_bytes =
      "1f 06 0000000000000000 00000001 74 0000000000000002"
      "00000001 6e 00000005 00000000 00000001 68 00000001 64";
  EXPECT_WIRE(add, add_bytes);
  auto back = read_clean<roster_items_packet_t>(add_bytes);
  EXPECT_EQ(back->item.client_id, 5u);
  EXPECT_STREQ(back->item.comment.c_str(), "d");

  // An entry with a path suffix sends id 0, no alias and its whole
  // address text, which the reader splits again.
  roster_items_packet_t update(req_update_roster_item);
  update.roster_id = 1;
  update.item.id = 3;
  update.item.client_id = 5;
  update.item.alias = "a";
  update.item.host_name = "x";
  update.item.path_suffix = "/y";
  const std::string update_bytes =
      "1f 08 0000000000000000 00000000 0000000000000001 0000000000000003"
      "00000000 00000000 00000000 00000003 612f79 00000000";
  EXPECT_WIRE(update, update_bytes);
  auto split = read_clean<roster_items_packet_t>(update_bytes);
  EXPECT_STREQ(split->item.address_text().c_str(), "a/y");
  EXPECT_STREQ(split->item.path_suffix.c_str(), "/y");

  roster_items_packet_t tags(req_tag_multiple_roster_items);
  tags.roster_id = 1;
  tags.item_ids = {4};
  tags.tags = {"t"};
  EXPECT_WIRE(tags,
              "1f 11 0000000000000000 00000000 0000000000000001 00000001 0000000000000004"
              "00000001 00000001 74");

  roster_items_packet_t query(req_get_roster_items);
  query.roster_id = 1;
  query.query.flags = 3;
  query.query.option = 0;
  query.query.option_2 = 1;
  query.query.offset = 2;
  EXPECT_WIRE(query,
              "1f 05 0000000000000000 00000000 0000000000000001"
              "00000003 00 00000000 00000000 01 00 00000002 00000000");

  roster_items_packet_t batch(req_roster_batch_o);
  roster_change_t change;
  change.kind = 1;
  change.first.id = 2;
  change.first.flags = 7;  // not sent
  batch.changes.push_back(change);
  EXPECT_WIRE(batch,
              "1f 18 0000000000000000 00000000 00000001 00000001 00000000"
              "0000000000000002 00000000 0000000000000000 00000000");
}

TEST(roster_packets, replies_carry_data_only_on_success) {
  // A failed reply of req_type 1 is 14 bytes after the id.
  roster_reply_packet_t failed(req_get_rosters);
  failed.result = result_t::from_result_code(result_timeout);
  failed.rosters.push_back(roster_t{1, "x", 0});
  EXPECT_WIRE(failed, "20 00 00000004 0000000000000000 01");

  roster_reply_packet_t books(req_get_rosters);
  books.result = result_t::from_result_code(result_success);
  books.rosters.push_back(roster_t{1, "b", 2});
  const std::string books_bytes =
      "20 00 00000001 0000000000000000 01 00000001 0000000000000001 00000001 62 0002";
  EXPECT_WIRE(books, books_bytes);
  EXPECT_EQ(read_clean<roster_reply_packet_t>(books_bytes)->rosters[0].flags, 2);

  // Tags of an entry travel only with item flag 4.
  const std::string entries_without_tags =
      "20 00 00000001 0000000000000000 05 0000000000000000 00000000 00000000 00000001"
      "0000000000000007 00000000 00000000 00000000 00000000 00000000"
      "00 00000000 00000000";
  auto plain = read_clean<roster_reply_packet_t>(entries_without_tags);
  ASSERT_EQ(plain->entries.size(), 1u);
  EXPECT_EQ(plain->entries[0].item.id, 7u);
  const std::string entries_with_tags =
      "20 00 00000001 0000000000000000 05 0000000000000000 00000004 00000000 00000001"
      "0000000000000007 00000000 00000000 00000000 00000000 00000000 00000001 00000001 74"
      "00 00000000 00000000";
  auto tagged = read_clean<roster_reply_packet_t>(entries_with_tags);
  EXPECT_EQ(tagged->entries[0].tags.size(), 1u);

  roster_reply_packet_t results(req_delete_multiple_roster_items);
  results.result = result_t::from_result_code(result_success);
  results.item_results.push_back({3, result_t::from_result_code(result_success), "ok"});
  EXPECT_WIRE(results,
              "20 00 00000001 0000000000000000 0f 00000001 0000000000000003 00 00000001"
              "00000002 6f6b");

  const roster_reply_packet_t pushed(std::vector<roster_change_t>(1));
  EXPECT_WIRE(pushed,
              "20 00 00000001 0000000000000000 18 00000001 00000000 00000000"
              "0000000000000000 00000000 0000000000000000 00000000");
  expect_dropped<roster_reply_packet_t>("20 00 00000001 0000000000000000 01 00000002");
}

TEST(roster_packets, converting_a_network_answer) {
  roster_reply_packet_t answer(req_add_roster_item);
  answer.result = result_t::from_result_code(result_success);
  answer.word = 8;
  roster_reply_packet_t::entry_t entry;
  entry.item.id = 42;
  answer.entries.push_back(entry);
  base::auto_acquire_t<roster_reply_packet_t> reply;
  ASSERT_TRUE(result_is_success(convert_roster_answer(answer, req_add_roster_item, reply)));
  EXPECT_WIRE(*reply, "20 00 00000001 0000000000000008 06 000000000000002a");

  try {
    roster_reply_packet_t wrong(answer, req_get_roster_items);
    FAIL();
  } catch (const tqnet::invalid_roster_operation_t& e) {
    EXPECT_STREQ(e.what(),
                 "Roster operation code mismatch: expected req_type=5, received req_type=6");
    EXPECT_EQ(e.expected(), 5);
    EXPECT_EQ(e.received(), 6);
  }
  roster_reply_packet_t batch(req_add_multiple_rosters);
  try {
    roster_reply_packet_t out_of_range(batch, req_add_multiple_rosters);
    FAIL();
  } catch (const tqnet::invalid_roster_operation_t& e) {
    EXPECT_STREQ(e.what(), "Invalid roster operation: req_type=21");
  }
  // A successful add without the new entry is refused, not written.
  answer.entries.clear();
  EXPECT_FALSE(result_is_success(convert_roster_answer(answer, req_add_roster_item, reply)));
  EXPECT_FALSE(reply);
  // A failed add needs no data.
  answer.result = result_t::from_result_code(result_timeout);
  EXPECT_TRUE(result_is_success(convert_roster_answer(answer, req_add_roster_item, reply)));
}

TEST(roster_packets, names) {
  EXPECT_STREQ(roster_req_type_name(1), "req_get_rosters");
  EXPECT_STREQ(roster_req_type_name(24), "req_roster_batch_o");
  EXPECT_STREQ(roster_req_type_name(25), "req_invalid");
  EXPECT_STREQ(invitation_event_name(11), "si_created_invite_accepted");
  EXPECT_STREQ(invitation_event_name(17), "unknown");
  EXPECT_STREQ(invitation_event_name(23), "si_blocking_timer_ended");
  EXPECT_STREQ(invitation_event_name(24), "unknown");
}

}  // namespace
}  // namespace app
