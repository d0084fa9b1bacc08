/*
 * Checks the conversion of transfer records into rows and the three list merges, using records
 * made by hand and no real files. Small helpers build the records and reduce a result to its
 * names, so content and order are compared in one step. Comparing whole lists relies on the item's
 * defaulted equality, which covers every field.
 */
#include "ui/files/file_item.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

app::file_info_t entry(const char* name, std::uint32_t attributes = 0, std::uint64_t size = 0) {
  app::file_info_t info{base::string_t(name)};
  info.attributes = attributes;
  info.size = size;
  return info;
}

app::entry_list_t list_of(std::initializer_list<app::file_info_t> entries) {
  app::entry_list_t list = app::make_entry_list();
  for (const app::file_info_t& e : entries) list->push_back(e);
  return list;
}

QStringList names(const fm_file_items_t& items) {
  QStringList out;
  for (const fm_file_item_t& item : items) out << item.name;
  return out;
}

TEST(fm_file_item, takes_name_flags_size_and_whole_seconds) {
  app::file_info_t info = entry("notes.txt", app::file_info_t::attribute_hidden, 42);
  // Both values have a fraction that rounding would carry up: 1500000 must give 1 and 2999999 must
  // give 2.
  info.modified = 1500000;
  info.created = 2999999;
  const fm_file_item_t item = fm_item_from_info(info);
  EXPECT_EQ(item.name, "notes.txt");
  EXPECT_TRUE(item.is_hidden);
  EXPECT_FALSE(item.is_directory);
  EXPECT_EQ(item.size, 42u);
  EXPECT_EQ(item.modified_s, 1);
  EXPECT_EQ(item.created_s, 2);
  EXPECT_TRUE(item.has_dates);
}

TEST(fm_file_item, kinds_of_folders_and_files) {
  EXPECT_EQ(fm_item_from_info(entry("plain", app::file_info_t::attribute_directory)).readable_type,
            "");
  // A folder with an extension is shown by that extension, like a file.
  EXPECT_NE(fm_item_from_info(entry("pics.png", app::file_info_t::attribute_directory))
                .readable_type.trimmed(),
            "");
  // An unknown kind is one space, distinct from the empty text of a folder without an extension.
  EXPECT_EQ(fm_item_from_info(entry("README")).readable_type, " ");
  EXPECT_EQ(fm_new_folder_item().name, "New Folder");
  EXPECT_EQ(fm_dir_up_item().name, "..");
  EXPECT_TRUE(fm_dir_up_item().is_directory);
  EXPECT_FALSE(fm_dir_up_item().has_dates);
}

TEST(fm_file_item, watch_changes_merge_by_name) {
  const fm_file_items_t start =
      fm_items_appending({}, list_of({entry("a"), entry("b"), entry("c")}));
  EXPECT_EQ(names(start), QStringList({"a", "b", "c"}));
  EXPECT_EQ(fm_items_appending(start, app::make_entry_list()), start);
  // Naming "b" twice removes one row, and "x", which matches none, changes nothing.
  EXPECT_EQ(names(fm_items_removing(start, list_of({entry("b"), entry("b"), entry("x")}))),
            QStringList({"a", "c"}));
  // The second record for "c" must win with size 7, and "new" must not become a row.
  const fm_file_items_t changed =
      fm_items_modifying(start, list_of({entry("c", 0, 1), entry("c", 0, 7), entry("new", 0, 3)}));
  EXPECT_EQ(names(changed), QStringList({"a", "b", "c"}));
  EXPECT_EQ(changed[2].size, 7u);
}

}  // namespace
}  // namespace ui
