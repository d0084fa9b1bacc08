#include "service/handler/roster_ops.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/error/result_codes.h"

namespace app {
namespace {

class fake_roster_t : public i_roster_client_t {
 public:
  std::uint32_t send_request(const roster_items_packet_t& request) override {
    sent.push_back(request);
    return ++next;
  }
  std::uint32_t send_change(const roster_change_t& change) override {
    changes.push_back(change);
    return ++next;
  }
  base::auto_acquire_t<roster_reply_packet_t> answer_of(const tqnet::packet_ref_t&) override {
    return {};
  }
  std::vector<roster_items_packet_t> sent;
  std::vector<roster_change_t> changes;
  std::uint32_t next = 100;
};

struct fixture_t {
  fake_roster_t client;
  std::vector<roster_reply_packet_t> answers;
  base::logger_t log{"roster_ops_test"};
  roster_ops_t ops{&client, [this](const roster_reply_packet_t& a) { answers.push_back(a); }, log};
};

roster_item_t valid(std::uint32_t id) {
  roster_item_t item;
  item.client_id = id;
  return item;
}

TEST(roster_ops, an_add_of_only_invalid_addresses_is_answered_at_once_without_a_request) {
  fixture_t f;
  roster_items_packet_t request(req_add_multiple_roster_items);
  request.items = {roster_item_t(), roster_item_t()};
  EXPECT_EQ(f.ops.on_request(request), roster_ops_t::step_t::none);
  EXPECT_TRUE(f.client.sent.empty());
  ASSERT_EQ(f.answers.size(), 1u);
  const roster_reply_packet_t& answer = f.answers[0];
  EXPECT_EQ(answer.req_type, req_add_multiple_roster_items);
  EXPECT_EQ(answer.result, result_t::from_result_code(result_invalid_address));
  ASSERT_EQ(answer.item_results.size(), 2u);
  for (const roster_item_result_t& failed : answer.item_results) {
    EXPECT_EQ(failed.result, result_t::from_result_code(result_invalid_address));
    EXPECT_STREQ(failed.message.c_str(), "Failed to add address to address book (address invalid)");
  }
}

TEST(roster_ops, invalid_items_of_a_mixed_add_never_reach_the_relay_and_come_back_failed) {
  for (bool full : {false, true}) {
    SCOPED_TRACE(full ? "the relay took them whole (1, 43)" : "a plain answer");
    fixture_t f;
    roster_items_packet_t request(req_add_multiple_roster_items);
    request.items = {valid(1), roster_item_t(), valid(2)};
    f.ops.on_request(request);
    ASSERT_EQ(f.client.sent.size(), 1u);
    EXPECT_EQ(f.client.sent[0].items.size(), 2u);
    roster_reply_packet_t answer(req_add_multiple_roster_items);
    answer.result = full ? result_t::from_category_code(1, 43) : result_t::from_result_code(1);
    f.ops.on_answer(f.client.next, answer);
    ASSERT_EQ(f.answers.size(), 1u);
    EXPECT_EQ(f.answers[0].item_results.size(), full ? 0u : 1u);
    // The request's number is used up: a second reply matches nothing.
    f.ops.on_answer(f.client.next, answer);
    EXPECT_EQ(f.answers.size(), 1u);
  }
}

TEST(roster_ops, a_batch_answers_once_every_change_is_done_and_change_replies_are_not_answered) {
  fixture_t f;
  roster_items_packet_t batch(req_roster_batch_o);
  roster_change_t add;
  add.kind = 2;
  roster_change_t remove;
  remove.kind = 3;
  batch.changes = {add, remove};
  EXPECT_EQ(f.ops.on_request(batch), roster_ops_t::step_t::start_sync_timer);
  ASSERT_EQ(f.client.changes.size(), 2u);
  roster_reply_packet_t reply(3);
  reply.result = result_t::from_result_code(1);
  EXPECT_EQ(f.ops.on_answer(102, reply), roster_ops_t::step_t::none);
  EXPECT_TRUE(f.answers.empty());
  roster_reply_packet_t added(2);
  added.result = result_t::from_result_code(1);
  added.rosters.push_back({77, "book", 0});
  EXPECT_EQ(f.ops.on_answer(101, added), roster_ops_t::step_t::stop_sync_timer);
  ASSERT_EQ(f.answers.size(), 1u);
  EXPECT_EQ(f.answers[0].req_type, req_roster_batch_o);
  ASSERT_EQ(f.answers[0].changes.size(), 2u);
  EXPECT_EQ(f.answers[0].changes[0].first.id, 77u);
  EXPECT_FALSE(f.ops.batch_pending());
}

TEST(roster_ops, a_batch_without_replies_is_answered_by_the_timer_with_what_got_through) {
  fixture_t f;
  roster_items_packet_t batch(req_roster_batch_o);
  roster_change_t change;
  change.kind = 4;
  batch.changes = {change};
  f.ops.on_request(batch);
  EXPECT_TRUE(f.ops.batch_pending());
  f.ops.send_sync();  // what the 10 s timer does
  ASSERT_EQ(f.answers.size(), 1u);
  EXPECT_EQ(f.answers[0].changes.size(), 1u);
  EXPECT_FALSE(f.ops.batch_pending());
  EXPECT_EQ(roster_sync_ms, 10000u);
}

TEST(roster_ops, a_reply_for_no_request_is_dropped) {
  fixture_t f;
  roster_reply_packet_t reply(1);
  f.ops.on_answer(5, reply);
  EXPECT_TRUE(f.answers.empty());
}

TEST(roster_ops, a_failed_reply_is_the_failure_of_its_request) {
  // The relay's failure, or a reply the service could not read: neither
  // names its operation; the pending request does.
  for (const result_t failure :
       {result_t::from_category_code(1, 23), result_t::from_result_code(result_invalid_packet)}) {
    fixture_t f;
    roster_items_packet_t request(req_delete_roster);
    request.roster_id = 4;
    f.ops.on_request(request);
    roster_reply_packet_t reply(req_invalid);
    reply.result = failure;
    f.ops.on_answer(f.client.next, reply);
    ASSERT_EQ(f.answers.size(), 1u);
    EXPECT_EQ(f.answers[0].req_type, req_delete_roster);
    EXPECT_EQ(f.answers[0].result, failure);
  }
}

TEST(roster_ops, a_page_carries_the_relays_entries_and_the_query_asked) {
  fixture_t f;
  roster_items_packet_t request(req_get_roster_items);
  request.word = 9;
  request.item = valid(3);
  request.query.text = "desk";
  request.query.tags = {"t"};
  f.ops.on_request(request);
  roster_reply_packet_t reply(req_get_roster_items);
  reply.result = result_t::from_result_code(1);
  reply.entries.push_back({valid(5), {}});
  f.ops.on_answer(f.client.next, reply);
  ASSERT_EQ(f.answers.size(), 1u);
  ASSERT_EQ(f.answers[0].entries.size(), 1u);
  EXPECT_EQ(f.answers[0].entries[0].item.client_id, 5u);
  EXPECT_EQ(f.answers[0].value, 9u);
  EXPECT_STREQ(f.answers[0].query.text.c_str(), "desk");
  EXPECT_EQ(f.answers[0].query.tags.size(), 1u);
}

}  // namespace
}  // namespace app
