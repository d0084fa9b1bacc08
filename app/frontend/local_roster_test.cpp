#include "app/frontend/local_roster.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/telemetry/telemetry_test_util.h"

namespace app {
namespace {

// The local roster over the real settings files of a directory of the
// test's own, counting the owner's notices.
class local_roster_test : public test::telemetry_settings_t {
 protected:
  local_roster_t& open() {
    roster_ = std::make_unique<local_roster_t>(provider_.get(), [this] { ++notices_; });
    roster_->load();
    return *roster_;
  }
  // The lists as "name@address" texts in order.
  static std::vector<std::string> texts(const std::vector<roster_item_t>& items) {
    std::vector<std::string> out;
    for (const roster_item_t& item : items)
      out.push_back(std::string(item.name.c_str()) + "@" + item.address_text().c_str());
    return out;
  }
  void reread() {
    roster_.reset();
    open_provider();
    open();
  }

  std::unique_ptr<local_roster_t> roster_;
  int notices_ = 0;
};

using list_t = std::vector<std::string>;

TEST_F(local_roster_test, the_settings_text_is_read_and_written_again) {
  write_layer("user.conf", "tq.roster.items=1,1,A,;;2,2,B,fav;2,2,B again,\n");
  open_provider();
  local_roster_t& roster = open();
  const std::vector<roster_item_t> recent = roster.recent_items();
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0].id, 0u);
  EXPECT_EQ(recent[1].id, 1u);
  EXPECT_EQ(texts(recent), (list_t{"A@1", "B@2"}));
  ASSERT_EQ(roster.favorite_items().size(), 1u);
  EXPECT_EQ(roster.favorite_items()[0].id, 1u);
  EXPECT_EQ(texts(roster.merged_items()), (list_t{"B@2", "A@1"}));
  EXPECT_EQ(notices_, 0);
  roster.save();
  EXPECT_EQ(setting("tq.roster.items"), "1,1,A,;2,2,B,fav");
  EXPECT_EQ(setting("tq.roster.favorites"), "2,2,B,fav");
}

TEST_F(local_roster_test, entries_without_an_address_are_dropped) {
  const struct {
    const char* text;
    list_t recent;
  } rows[] = {
      {"123,,Name,", {}},                     // field 2 empty: the client id is gone
      {",7,Name,", {"Name@7"}},               // no address text, but a client id
      {"1,1", {}},                            // too few fields
      {"desk@home,#1f,D,", {"D@desk@home"}},  // alias with a client id in hexadecimal
      {"desk,5,D,", {"D@5"}},                 // a host name yields to the client id
      {"10.0.0.5/a,,Web,", {"Web@10.0.0.5/a"}},
      {"5/a,,Path,", {}},          // the client id gone, only the path is left
      {"9,9,X,;9,9,Y,", {"X@9"}},  // the same client id twice: the first stays
  };
  for (const auto& row : rows) {
    write_layer("user.conf", std::string("tq.roster.items=") + row.text + "\n");
    reread();
    EXPECT_EQ(texts(roster_->recent_items()), row.recent) << row.text;
  }
  EXPECT_EQ(roster_->recent_items()[0].client_id, 9u);
  write_layer("user.conf", "tq.roster.items=desk@home,#1f,D,\n");
  reread();
  EXPECT_EQ(roster_->recent_items()[0].client_id, 31u);
}

TEST_F(local_roster_test, an_outside_change_reloads_and_tells_the_owner_once) {
  write_layer("user.conf", "tq.roster.items=1,1,A,\n");
  open_provider();
  local_roster_t& roster = open();
  write_layer("user.conf", "tq.roster.items=2,2,B,fav;3,3,C,\ntq.roster.favorites=2,2,B,fav\n");
  ASSERT_TRUE(provider_->reload(config::config_location_user));
  EXPECT_EQ(notices_, 1);
  EXPECT_EQ(texts(roster.recent_items()), (list_t{"B@2", "C@3"}));
  EXPECT_EQ(texts(roster.favorite_items()), (list_t{"B@2"}));
  // The same file again changes nothing and says nothing.
  ASSERT_TRUE(provider_->reload(config::config_location_user));
  EXPECT_EQ(notices_, 1);
  // After the owner stopped, nothing reaches it.
  roster.save_and_detach();
  write_layer("user.conf", "tq.roster.items=4,4,D,\n");
  provider_->reload(config::config_location_user);
  EXPECT_EQ(notices_, 1);
}

TEST_F(local_roster_test, recording_favourites_renaming_deleting_and_clearing) {
  write_layer("user.conf", "tq.roster.items=1,1,A,;2,2,B,fav\ntq.roster.favorites=2,2,B,fav\n");
  open_provider();
  local_roster_t& roster = open();

  // A new peer goes first with no name; a save tells the owner once.
  roster.record_connection("3", 3);
  EXPECT_EQ(texts(roster.recent_items()), (list_t{"@3", "A@1", "B@2"}));
  EXPECT_EQ(notices_, 1);
  // A favourite recorded again moves to the front of both lists.
  write_layer("user.conf", "");
  roster.record_connection("2", 2);
  EXPECT_EQ(texts(roster.recent_items()), (list_t{"B@2", "@3", "A@1"}));
  roster.set_favorite(roster.recent_items()[2], true);
  EXPECT_EQ(texts(roster.favorite_items()), (list_t{"B@2", "A@1"}));
  roster.record_connection("1", 1);
  EXPECT_EQ(texts(roster.favorite_items()), (list_t{"A@1", "B@2"}));
  EXPECT_EQ(texts(roster.recent_items()), (list_t{"A@1", "B@2", "@3"}));
  // An alias keeps the client id it was recorded with; a path is its own entry.
  roster.record_connection("desk@home", 77);
  roster.record_connection("3/files", 3);
  EXPECT_EQ(roster.recent_items()[1].client_id, 77u);
  EXPECT_EQ(texts(roster.recent_items()), (list_t{"@3/files", "@desk@home", "A@1", "B@2", "@3"}));
  const int before = notices_;
  roster.record_connection("not an address::", 5);
  EXPECT_EQ(notices_, before);
  EXPECT_EQ(roster.recent_items().size(), 5u);

  roster_item_t found;
  ASSERT_TRUE(roster.find_by_address("desk@home", found));
  EXPECT_EQ(found.client_id, 77u);
  EXPECT_FALSE(roster.find_by_address("nobody", found));

  // Renaming names the recent entry and the favourite.
  roster.rename_item(roster.favorite_items()[0], "Office");
  EXPECT_STREQ(roster.favorite_items()[0].name.c_str(), "Office");
  EXPECT_STREQ(roster.recent_items()[2].name.c_str(), "Office");

  // Deleting a favourite takes it from the recent list only.
  roster.delete_item(roster.favorite_items()[0]);
  EXPECT_EQ(texts(roster.favorite_items()), (list_t{"Office@1", "B@2"}));
  EXPECT_EQ(texts(roster.recent_items()), (list_t{"@3/files", "@desk@home", "B@2", "@3"}));
  EXPECT_TRUE(roster.is_favorite(roster.favorite_items()[0]));
  roster.set_favorite(roster.favorite_items()[1], false);
  EXPECT_EQ(texts(roster.favorite_items()), (list_t{"Office@1"}));

  roster.clear_history();
  EXPECT_TRUE(roster.recent_items().empty());
  EXPECT_EQ(setting("tq.roster.favorites"), "1,1,Office,fav");
  EXPECT_EQ(setting("tq.roster.items"), "");
  reread();
  EXPECT_TRUE(roster_->recent_items().empty());
  EXPECT_EQ(texts(roster_->favorite_items()), (list_t{"Office@1"}));
}

TEST_F(local_roster_test, names_with_separators_survive_a_save_and_reload) {
  write_layer("user.conf", "tq.roster.items=5,5,Plain,\n");
  open_provider();
  local_roster_t& roster = open();
  roster.rename_item(roster.recent_items()[0], "Lab; room 2, 100%");
  EXPECT_EQ(setting("tq.roster.items"), "5,5,Lab%3B room 2%2C 100%25,");
  reread();
  ASSERT_EQ(roster_->recent_items().size(), 1u);
  EXPECT_STREQ(roster_->recent_items()[0].name.c_str(), "Lab; room 2, 100%");
  EXPECT_STREQ(roster_field_value("plain 50%").c_str(), "plain 50%");
}

TEST_F(local_roster_test, the_switches_keep_their_lists_empty_and_unwritten) {
  write_layer("user.conf",
              "tq.roster.items=1,1,A,fav\ntq.roster.favorites=1,1,A,fav\n"
              "tq.features.recent_out=false\n");
  open_provider();
  local_roster_t& roster = open();
  EXPECT_TRUE(roster.recent_items().empty());
  EXPECT_EQ(roster.favorite_items().size(), 1u);
  roster.record_connection("2", 2);
  EXPECT_TRUE(roster.recent_items().empty());
  roster.set_favorite(roster.favorite_items()[0], false);
  EXPECT_EQ(setting("tq.roster.items"), "1,1,A,fav");  // not written
  EXPECT_EQ(setting("tq.roster.favorites"), "");

  write_layer("user.conf", "tq.roster.favorites=1,1,A,fav\ntq.features.favorites=false\n");
  reread();
  EXPECT_TRUE(roster_->favorite_items().empty());
  roster_item_t item;
  item.client_id = 9;
  roster_->set_favorite(item, true);
  EXPECT_TRUE(roster_->favorite_items().empty());
  EXPECT_EQ(setting("tq.roster.favorites"), "1,1,A,fav");
}

}  // namespace
}  // namespace app
