// The real executable as a per-user service registered at the loopback test
// relay: a frontend's address-book operations reach the relay's roster
// server and come back to that frontend's link only.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/ipc/ipc_role.h"
#include "protocol/service/role_packets.h"
#include "protocol/service/roster_packets.h"
#include "service/core/service_process_test_util.h"
#include "service/handler/message_handler_test_util.h"
#include "service/handler/relay_service_test_util.h"
#include "testing/test_relay.h"

namespace app {
namespace {

using test::introduce;
using test::service_link_t;
using test::service_process_t;

base::upid_t self() { return base::upid_t(base::current_pid()); }

class handler_roster_test : public test::relay_service_test_t {};

roster_item_t entry(const char* name, std::uint32_t client_id, const char* host = "",
                    const char* suffix = "") {
  roster_item_t item;
  item.name = name;
  item.client_id = client_id;
  item.host_name = host;
  item.path_suffix = suffix;
  return item;
}

TEST_F(handler_roster_test, address_book_operations_reach_the_relay_and_come_back) {
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  const std::unique_ptr<service_process_t> running = registered_service(relay);
  service_process_t& service = *running;

  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t ns;
    ASSERT_TRUE(ns.open(prefix_, false) && ns.register_self(ipc_role_frontend, self()));
    service_link_t link(ns, self());
    service_link_t other(ns, self());
    link.take<roster_reply_packet_t>();
    other.take<roster_reply_packet_t>();
    ASSERT_TRUE(introduce(link));
    ASSERT_TRUE(introduce(other));
    auto ask = [&](const roster_items_packet_t& request) {
      EXPECT_TRUE(result_is_success(link.writer().send(request)));
      auto answer = link.next<roster_reply_packet_t>(10000);
      EXPECT_TRUE(answer) << int(request.req_type) << service.log();
      if (answer) {
        EXPECT_EQ(answer->req_type, request.req_type);
      }
      return answer;
    };

    roster_items_packet_t add_book(req_add_roster);
    add_book.name = "Work";
    auto added = ask(add_book);
    ASSERT_TRUE(added && result_is_success(added->result));
    ASSERT_EQ(added->rosters.size(), 1u);
    const std::uint64_t book = added->rosters[0].id;
    ASSERT_NE(book, 0u);

    roster_items_packet_t add_items(req_add_multiple_roster_items);
    add_items.roster_id = book;
    add_items.items = {entry("desk", 123456789), entry("web", 0, "10.0.0.5", "/a"),
                       entry("lab", 5550001), roster_item_t()};
    auto results = ask(add_items);
    ASSERT_TRUE(results && result_is_success(results->result));
    // Three from the relay, the entry without an address from the service.
    ASSERT_EQ(results->item_results.size(), 4u);
    std::vector<std::uint64_t> ids;
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_TRUE(result_is_success(results->item_results[i].result));
      ids.push_back(results->item_results[i].item_id);
    }
    EXPECT_FALSE(result_is_success(results->item_results[3].result));

    roster_items_packet_t tag(req_tag_multiple_roster_items);
    tag.roster_id = book;
    tag.item_ids = {ids[0], ids[1], 999999};
    tag.tags = {"office"};
    auto tagged = ask(tag);
    ASSERT_TRUE(tagged && result_is_success(tagged->result));
    ASSERT_EQ(tagged->item_results.size(), 3u);
    EXPECT_FALSE(result_is_success(tagged->item_results[2].result));

    // Pages of two, with tags and the total.
    roster_items_packet_t page(req_get_roster_items);
    page.roster_id = book;
    page.query.flags = roster_query_t::flag_offset_count | roster_reply_packet_t::item_flag_tags;
    page.query.count = 2;
    auto first = ask(page);
    ASSERT_TRUE(first && result_is_success(first->result));
    EXPECT_EQ(first->second_value, 3u);
    ASSERT_EQ(first->entries.size(), 2u);
    EXPECT_STREQ(first->entries[0].item.name.c_str(), "desk");
    EXPECT_EQ(first->entries[0].item.client_id, 123456789u);
    ASSERT_EQ(first->entries[0].tags.size(), 1u);
    EXPECT_STREQ(first->entries[0].tags[0].c_str(), "office");
    EXPECT_STREQ(first->entries[1].item.host_name.c_str(), "10.0.0.5");
    EXPECT_STREQ(first->entries[1].item.path_suffix.c_str(), "/a");
    page.query.offset = 2;
    auto second = ask(page);
    ASSERT_TRUE(second && result_is_success(second->result));
    ASSERT_EQ(second->entries.size(), 1u);
    EXPECT_STREQ(second->entries[0].item.name.c_str(), "lab");
    EXPECT_TRUE(second->entries[0].tags.empty());
    // By tag.
    page.query.offset = 0;
    page.query.tags = {"office"};
    auto by_tag = ask(page);
    ASSERT_TRUE(by_tag);
    EXPECT_EQ(by_tag->second_value, 2u);

    roster_items_packet_t drop(req_delete_multiple_roster_items);
    drop.roster_id = book;
    drop.item_ids = {ids[2]};
    auto dropped = ask(drop);
    ASSERT_TRUE(dropped && result_is_success(dropped->result));

    // An unknown book is the relay's failure, told to the frontend.
    roster_items_packet_t gone(req_delete_roster);
    gone.roster_id = 777777;
    auto refused = ask(gone);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(result_is_success(refused->result));

    // A batch: one book added, one renamed; its answer names the new id.
    roster_items_packet_t batch(req_roster_batch_o);
    roster_change_t create;
    create.kind = 2;
    create.second.name = "Home";
    roster_change_t rename;
    rename.kind = 4;
    rename.first = {book, "Work", 0};
    rename.second = {book, "Office", 0};
    batch.changes = {create, rename};
    auto synced = ask(batch);
    ASSERT_TRUE(synced && result_is_success(synced->result));
    ASSERT_EQ(synced->changes.size(), 2u);
    EXPECT_NE(synced->changes[0].first.id, 0u);

    auto books = ask(roster_items_packet_t(req_get_rosters));
    ASSERT_TRUE(books);
    ASSERT_EQ(books->rosters.size(), 2u);
    EXPECT_STREQ(books->rosters[0].name.c_str(), "Office");
    EXPECT_STREQ(books->rosters[1].name.c_str(), "Home");

    // The other link heard none of it.
    EXPECT_FALSE(other.next<roster_reply_packet_t>(300));
    link.socket().close();
    other.socket().close();
  });
  std::uint32_t own_id = 0;
  for (const auto& client : relay.clients())
    if (client.online) own_id = client.id;
  const auto books = relay.roster_books(own_id);
  ASSERT_EQ(books.size(), 2u);
  ASSERT_EQ(books[0].entries.size(), 2u);
  EXPECT_EQ(books[0].entries[1].host, "10.0.0.5/a");  // the suffix folded into the host field
  bool saw_batch_add = false;
  for (const auto& request : relay.roster_requests()) saw_batch_add |= request.type == 2;
  EXPECT_TRUE(saw_batch_add);
  service.terminate();
  EXPECT_EQ(service.wait_exit(10000), 0) << service.log();
}

}  // namespace
}  // namespace app
