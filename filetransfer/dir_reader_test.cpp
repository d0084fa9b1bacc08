#include "filetransfer/dir_reader.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/files/temp_dir_test_util.h"
#include "base/i18n/translation_table.h"
#include "filetransfer/file_manager_texts.h"
#include "filetransfer/walk_test_util.h"

namespace app {
namespace {

class collect_t : public entry_sink_t {
 public:
  void on_entry(const file_info_t& entry) override { names.emplace_back(entry.name.c_str()); }
  std::vector<std::string> names;
};

std::vector<std::string> read_all(const std::string& folder, const char* filter,
                                  std::int32_t* code = nullptr) {
  collect_t sink;
  dir_reader_t reader(&sink);
  const std::int32_t result = reader.open(folder.c_str(), filter);
  if (code != nullptr) *code = result;
  for (int i = 0; i < 1000 && reader.next(); ++i) {
  }
  EXPECT_FALSE(reader.is_open());
  std::sort(sink.names.begin(), sink.names.end());
  return sink.names;
}

TEST(dir_reader, filter_table) {
  base::test::temp_dir_t root;
  for (const char* name : {"A.TXT", "b.txt", "c.log", "d.Txt.bak"}) test::make_file(root / name);
  test::make_dir(root / "sub.dir");
  using names_t = std::vector<std::string>;
  const std::pair<const char*, names_t> cases[] = {
      {"*.txt", {"A.TXT", "b.txt", "sub.dir"}},
      {"*.TXT", {"sub.dir"}},
      {",;*.txt;;,", {"A.TXT", "b.txt", "sub.dir"}},
      {"*.log;*.txt", {"A.TXT", "b.txt", "c.log", "sub.dir"}},
      {"?.log", {"c.log", "sub.dir"}},
      {"", {"A.TXT", "b.txt", "c.log", "d.Txt.bak", "sub.dir"}},
      {",;", {"sub.dir"}},
      {"*", {"A.TXT", "b.txt", "c.log", "d.Txt.bak", "sub.dir"}},
  };
  for (const auto& [filter, expected] : cases) {
    std::int32_t code = -1;
    EXPECT_EQ(read_all(root.path(), filter, &code), expected) << '"' << filter << '"';
    EXPECT_EQ(code, 0);
  }
}

TEST(dir_reader, open_errors_and_empty_folder) {
  base::test::temp_dir_t root;
  test::make_file(root / "file");
  test::make_dir(root / "empty");
  std::int32_t code = -1;
  EXPECT_TRUE(read_all(root / "file", "*", &code).empty());
  EXPECT_EQ(code, 2);
  EXPECT_TRUE(read_all(root / "missing", "*", &code).empty());
  EXPECT_EQ(code, 3);
  EXPECT_TRUE(read_all(root / "empty", "*", &code).empty());
  EXPECT_EQ(code, 0);
  collect_t sink;
  dir_reader_t reader(&sink);
  EXPECT_FALSE(reader.next());
}

TEST(file_manager_texts, error_keys_modes_and_selection_key) {
  const std::pair<std::int32_t, const char*> keys[] = {
      {0, "tq.file_manager.error.ok"},
      {3, "tq.file_manager.error.file_not_found"},
      {12, "tq.file_manager.error.unknown"},
      {13, "tq.file_manager.error.dir_not_empty"},
      {15, "tq.file_manager.error.filename_too_long"},
      {200, "tq.file_manager.error.unknown"},
      {-1, "tq.file_manager.error.unknown"},
  };
  for (const auto& [code, key] : keys) EXPECT_STREQ(file_manager_error_key(code), key) << code;
  base::translation_table_t table("tq.file_manager.error.ok = Done", "");
  EXPECT_EQ(file_manager_error_text(table, 0), base::string_t("Done"));
  EXPECT_EQ(file_manager_error_text(table, 15),
            base::string_t("tq.file_manager.error.filename_too_long"));

  // 04755 gives 0755 back: set-user-id is never restored.
  std::uint32_t with_mode = file_info_t::attribute_permissions;
  for (std::uint32_t k = 0; k < 12; ++k) {
    if (04755 & (1u << k)) with_mode |= 1u << (22 - k);
  }
  EXPECT_EQ(unix_mode_from_attributes(with_mode), 0755u);
  EXPECT_EQ(unix_mode_from_attributes(0x1000 | 0x2000), 03000u);
  file_info_t none("x");
  EXPECT_EQ(none.unix_mode(), -1);

  EXPECT_EQ(selection_key(test::name_list({"a", "bc", "d"})), base::string_t("abcd"));
  EXPECT_EQ(selection_key(name_list_t()), base::string_t());
}

}  // namespace
}  // namespace app
