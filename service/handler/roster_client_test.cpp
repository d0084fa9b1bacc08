#include "service/handler/roster_client.h"

#include <gtest/gtest.h>

#include "base/wire/wire_test_util.h"

namespace app {
namespace {

tqnet::packet_ref_t decoded(const std::string& hex_text) {
  const base::test::bytes_t bytes = base::test::hex(hex_text);
  auto back = base::test::read_as<roster_response_packet_t>(bytes);
  EXPECT_FALSE(back.failed);
  return tqnet::packet_ref_t(back.packet.release());
}

TEST(roster_client, operations_become_relay_requests) {
  roster_items_packet_t drop(req_delete_roster_item);
  drop.roster_id = 2;
  drop.item_id = 8;
  roster_request_packet_t request = roster_request_of(drop);
  EXPECT_EQ(request.request_type, req_delete_roster_item);
  EXPECT_EQ(request.roster.id, 2u);
  EXPECT_EQ(request.item.id, 8u);

  roster_items_packet_t move(req_move_multiple_roster_items);
  move.roster_id = 2;
  move.target_roster_id = 3;
  move.item_ids = {1};
  request = roster_request_of(move);
  EXPECT_EQ(request.first_roster_id, 2u);
  EXPECT_EQ(request.second_roster_id, 3u);
  EXPECT_EQ(request.item_ids.size(), 1u);

  roster_items_packet_t rename(req_rename_multiple_roster_tags);
  rename.tag = "a";
  rename.new_tag = "b";
  request = roster_request_of(rename);
  EXPECT_STREQ(request.text_1.c_str(), "a");
  EXPECT_STREQ(request.text_2.c_str(), "b");

  for (const std::uint8_t never : {0, 21, 24, 99})
    EXPECT_EQ(roster_request_of(roster_items_packet_t(never)).request_type, req_invalid);

  // Batch changes: 2 adds, 3 deletes, 4 updates the second book.
  const std::pair<std::uint32_t, std::uint32_t> kinds[] = {
      {2, req_add_roster}, {3, req_delete_roster}, {4, req_update_roster}, {1, req_invalid}};
  for (const auto& [kind, type] : kinds) {
    roster_change_t change;
    change.kind = kind;
    change.first = {1, "old", 0};
    change.second = {1, "new", 0};
    request = roster_request_of(change);
    EXPECT_EQ(request.request_type, type) << kind;
    if (type != req_invalid) {
      EXPECT_STREQ(request.roster.name.c_str(), "new");
    }
  }
}

TEST(roster_client, relay_replies_become_the_frontends_answers) {
  auto page =
      roster_answer_of(decoded("1c 02 00000004 01 05 0000000000000003 01 00000004 00000009 00000001"
                               "0000000000000011 00000001 6e 00000005 00000000 00000000 00000000"
                               "00000001 00000001 74"));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->req_type, req_get_roster_items);
  EXPECT_EQ(page->second_value, 9u);  // the total
  EXPECT_EQ(page->item_flags, 4u);
  ASSERT_EQ(page->entries.size(), 1u);
  EXPECT_EQ(page->entries[0].item.id, 0x11u);
  ASSERT_EQ(page->entries[0].tags.size(), 1u);
  EXPECT_STREQ(page->entries[0].tags[0].c_str(), "t");

  auto tags =
      roster_answer_of(decoded("1c 02 00000004 01 0b 0000000000000003 00000001 00000001 74 00000002"
                               "0000000000000063"));
  ASSERT_TRUE(tags);
  ASSERT_EQ(tags->roster_tags.size(), 1u);
  EXPECT_EQ(tags->value, 0x63u);

  auto failed = roster_answer_of(decoded("1c 02 00000004 17"));
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->req_type, req_invalid);
  EXPECT_FALSE(result_is_success(failed->result));

  auto unreadable =
      roster_answer_of(decoded("1c 02 00000004 01 05 0000000000000003 02 00000000 00000000"));
  ASSERT_TRUE(unreadable);
  EXPECT_EQ(unreadable->result, result_t::from_result_code(result_invalid_packet));

  EXPECT_FALSE(roster_answer_of(tqnet::packet_ref_t()));
}

}  // namespace
}  // namespace app
