// The address book's records: names, tags, online states, the folding of
// a page's entries and the copy rules.

#include "ui/main/addressbook/roster_objects.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

// The name is empty by default, which makes an entry built from the record fall back to its
// address text.
app::roster_item_t record(std::uint64_t id, std::uint32_t client, const char* name = "",
                          const char* alias = "") {
  app::roster_item_t item;
  item.id = id;
  item.client_id = client;
  item.name = name;
  item.alias = alias;
  return item;
}

// Leaves the discovered host at its defaults, so items made from it carry no discovery data unless
// a test fills that in.
app::address_entry_t entry(std::uint64_t id, std::uint32_t client) {
  app::address_entry_t made;
  made.item = record(id, client, "peer");
  return made;
}

QStringList names_of(const std::vector<roster_tag_name_t>& tags) {
  QStringList names;
  for (const roster_tag_name_t& tag : tags) names << tag.tag_name;
  return names;
}

TEST(roster_objects, an_entry_without_name_shows_its_address_and_keeps_old_tags) {
  // With neither name nor alias in the record, the address text is the plain client id, while
  // formatted_cid groups the same digits.
  roster_entry_t entry(record(7, 123456789));
  EXPECT_EQ(entry.name, "123456789");
  EXPECT_EQ(entry.unique_id, 7u);
  EXPECT_EQ(entry.formatted_cid(), "123 456 789");
  app::roster_item_t tagged = record(7, 123456789, "Ann");
  tagged.tags = {"beta", "Alpha", "alpha"};
  entry.set_raw(tagged);
  // Both spellings of alpha before beta, in their given order.
  EXPECT_EQ(names_of(entry.tags), (QStringList{"Alpha", "alpha", "beta"}));
  // This record has an empty tag list, so set_raw must leave the sorted tags of the call before
  // untouched.
  entry.set_raw(record(7, 123456789, "Ann"));
  EXPECT_EQ(names_of(entry.tags), (QStringList{"Alpha", "alpha", "beta"}));
  EXPECT_EQ(roster_entry_t().formatted_cid(), "0");
}

TEST(roster_objects, online_states_outside_the_four_are_not_reported) {
  address_data_t item;
  // 4 and -1 lie just outside the two ends of the valid range, 255 far beyond it; the four valid
  // states must come back unchanged.
  for (const auto& [given, stored] : std::vector<std::pair<std::int64_t, std::int64_t>>{
           {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {-1, 0}, {255, 0}}) {
    item.set_online_state(given);
    EXPECT_EQ(item.online_state(), stored) << given;
  }
  // The constructor has to apply the same limit as the setter, so an odd state in a record can't
  // get into a list.
  app::address_entry_t odd = entry(1, 5);
  odd.online_state = 9;
  EXPECT_EQ(address_data_t(odd).online_state(), address_data_t::not_reported);
}

TEST(roster_objects, a_page_folds_repeated_entries_with_a_client_id_only) {
  // Id 5 repeats with a client id and folds into one item; id 0 repeats without one and stays
  // twice.
  const std::vector<app::address_entry_t> page = {entry(5, 11), entry(5, 11), entry(0, 0),
                                                  entry(0, 0),  entry(6, 0),  entry(6, 12)};
  const std::vector<address_book_item_t> items = items_of(page);
  std::vector<std::pair<std::uint64_t, std::uint32_t>> kept;
  for (const address_book_item_t& item : items)
    kept.emplace_back(*item.roster_item.unique_id, item.client_id());
  // The first id 6 had no client id, so it never hides the second.
  EXPECT_EQ(kept, (std::vector<std::pair<std::uint64_t, std::uint32_t>>{
                      {5, 11}, {0, 0}, {0, 0}, {6, 0}, {6, 12}}));
}

TEST(roster_objects, copies_keep_the_data_share_discovery_and_drop_the_edit_state) {
  app::address_entry_t found = entry(9, 77);
  // The client id on the discovered host is what makes the item get discovery data at all.
  found.discovered_host.roster_item.client_id = 77;
  found.discovered_host.roster_item.name = "ann";
  found.discovered_host.comp_name = "desk";
  found.discovered_host.os_type = 2;
  found.favourite = true;
  found.online_state = 2;
  found.item.tags = {"work"};
  address_book_item_t item(found);
  // Has to be an ASSERT, as the next lines dereference the pointer.
  ASSERT_NE(item.discovery, nullptr);
  EXPECT_EQ(item.discovery->user, "ann");
  EXPECT_EQ(item.discovery->comp_name, "desk");
  EXPECT_EQ(item.discovery->os_name, "Linux");
  item.added_tags.emplace_back("new");
  item.deleted_tags.emplace_back("old");
  item.is_new_item = true;
  // Changes only the shown name; the kept record still says "peer". The copy can show "renamed"
  // only if it is built through raw_record.
  item.roster_item.name = "renamed";

  const address_book_item_t copy(item);
  // Equality compares unique ids alone, so this says nothing about the other data, which the lines
  // below check one by one.
  EXPECT_TRUE(copy == item);
  // Comparing the pointers proves that the data is shared and not duplicated.
  EXPECT_EQ(copy.discovery.get(), item.discovery.get());
  EXPECT_TRUE(copy.added_tags.empty());
  EXPECT_TRUE(copy.deleted_tags.empty());
  EXPECT_FALSE(copy.is_new_item);
  EXPECT_TRUE(copy.is_favorite);
  EXPECT_EQ(copy.online_state(), address_data_t::online);
  // The entry itself is a fresh one made from the record, shown name included.
  EXPECT_EQ(copy.name(), "renamed");
  // The copy reads its tags from the record again, not from the tag list of the source item.
  EXPECT_EQ(names_of(copy.roster_item.tags), QStringList{"work"});
  // A move keeps the edit state.
  address_book_item_t moved(std::move(item));
  // From here on item is moved from, so the checks look at moved alone.
  EXPECT_EQ(moved.added_tags.size(), 1u);
  EXPECT_TRUE(moved.is_new_item);
  // An item without discovery data.
  EXPECT_EQ(address_book_item_t(entry(1, 2)).discovery, nullptr);
}

TEST(roster_objects, a_typed_address_gives_the_new_entry_its_id_and_name) {
  const struct {
    const char* typed;
    const char* name;
    std::uint32_t client_id;
    const char* alias;
    const char* stored_name;
  } cases[] = {
      {"  123456789/files  ", "", 123456789, "", "123456789/files"},
      {"987654321", "Office", 987654321, "", "Office"},
      // Not an address: the fields stay, the name falls back to the text.
      {"  ", "", 0, "", ""},
  };
  for (const auto& c : cases) {
    roster_entry_t entry;
    // Stores the text with its blanks; trimming happens in raw_for_new_item, which the first case
    // covers.
    entry.set_address(QString::fromUtf8(c.typed));
    entry.name = QString::fromUtf8(c.name);
    // The reference points into entry, which lives until the end of this loop round.
    const app::roster_item_t& raw = entry.raw_for_new_item();
    EXPECT_EQ(raw.client_id, c.client_id) << c.typed;
    EXPECT_STREQ(raw.alias.c_str(), c.alias) << c.typed;
    // The part after the slash must not reach the record's path suffix; in the first case it
    // survives only in the name.
    EXPECT_TRUE(raw.path_suffix.empty()) << c.typed;
    EXPECT_STREQ(raw.name.c_str(), c.stored_name) << c.typed;
  }
}

TEST(roster_objects, books_compare_by_id_and_name) {
  app::roster_t raw;
  raw.id = 4;
  raw.name = "Work";
  raw.flags = 1;
  roster_book_t book(raw);
  EXPECT_EQ(book.roster_name(), "Work");
  // Fields that the book doesn't show, such as the flags, must pass through with the record.
  EXPECT_EQ(book.roster().flags, 1);
  roster_book_t same(raw);
  EXPECT_TRUE(book == same);
  same.update_name("Home");
  EXPECT_FALSE(book == same);
  // The new name must reach the record as well as the shown text.
  EXPECT_STREQ(same.roster().name.c_str(), "Home");
  EXPECT_EQ(roster_book_t::joint().roster_id(), 0u);
  EXPECT_TRUE(roster_book_t::joint().roster_name().isEmpty());
}

}  // namespace
}  // namespace ui
