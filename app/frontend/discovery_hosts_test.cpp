#include "app/frontend/discovery_hosts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error/exception.h"

namespace app {
namespace {

discovery_host_t host(std::uint32_t client_id, const char* comp_name) {
  discovery_host_t h;
  h.roster_item.client_id = client_id;
  h.roster_item.name = "user";
  h.roster_item.alias = "alias";
  h.comp_name = comp_name;
  h.picture = base::auto_blob_t("png", 3);
  h.os_type = 2;
  h.prefix = "tq";
  return h;
}

std::vector<std::uint32_t> ids(const discovery_hosts_t& list) {
  std::vector<std::uint32_t> out;
  for (const address_entry_ref_t& entry : list.snapshot()) out.push_back(entry->client_id());
  return out;
}

TEST(address_entry, client_id_is_the_item_s_else_the_discovered_host_s) {
  struct row_t {
    std::uint32_t item;
    std::uint32_t discovered;
    std::uint32_t expected;
  } rows[] = {{0, 77, 77}, {5, 77, 5}, {5, 0, 5}, {0, 0, 0}};
  for (const row_t& row : rows) {
    address_entry_t entry;
    entry.item.client_id = row.item;
    entry.discovered_host.roster_item.client_id = row.discovered;
    EXPECT_EQ(entry.client_id(), row.expected) << row.item << " " << row.discovered;
  }
  roster_item_t item;
  item.client_id = 9;
  item.tags = {"a", "b"};
  const address_entry_t favourite = address_entry_t::from_item(item, true);
  EXPECT_TRUE(favourite.favourite);
  EXPECT_EQ(favourite.item.tags.size(), 2u);
  EXPECT_EQ(favourite.online_state, 0u);
  EXPECT_EQ(favourite.discovered_host.client_id(), 0u);
}

TEST(discovery_hosts, hosts_are_kept_sorted_by_client_id_one_entry_each) {
  discovery_hosts_t list;
  list.add_host(host(30, "c"));
  list.add_hosts({host(10, "a"), host(20, "b")});
  EXPECT_EQ(ids(list), (std::vector<std::uint32_t>{10, 20, 30}));
  // Announced again with other data: replaced in place of the sort.
  list.add_host(host(20, "b2"));
  EXPECT_EQ(ids(list), (std::vector<std::uint32_t>{10, 20, 30}));
  EXPECT_STREQ(list.get(1)->discovered_host.comp_name.c_str(), "b2");
  // The entry made for a host: its user, id and alias, and the whole record.
  const address_entry_ref_t entry = list.get(0);
  EXPECT_STREQ(entry->item.name.c_str(), "user");
  EXPECT_EQ(entry->item.client_id, 10u);
  EXPECT_STREQ(entry->item.alias.c_str(), "alias");
  EXPECT_EQ(entry->discovered_host, host(10, "a"));
  EXPECT_EQ(entry->discovered_host.picture.size(), 3u);
  EXPECT_TRUE(entry->item.comment.empty());
  EXPECT_FALSE(entry->favourite);
  EXPECT_THROW(list.get(3), base::invalid_argument_exception_t);
}

TEST(discovery_hosts, entries_handed_out_outlive_replacement_and_clearing) {
  discovery_hosts_t list;
  list.add_host(host(7, "old"));
  list.lock();
  const std::vector<address_entry_ref_t> held = list.snapshot();
  // The lock is recursive: a writer on the reader's thread still gets in.
  list.add_host(host(7, "new"));
  list.unlock();
  list.clear();
  EXPECT_EQ(list.size(), 0u);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_STREQ(held[0]->discovered_host.comp_name.c_str(), "old");
}

}  // namespace
}  // namespace app
