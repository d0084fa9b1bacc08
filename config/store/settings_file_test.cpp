#include "config/store/settings_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "base/logging/log_test_util.h"
#include "config/store/config_test_util.h"

namespace config {

namespace {

using config_test::as_map;
using config_test::read_text;
using config_test::str;
using config_test::text;
using config_test::write_text;
using entries_t = std::map<std::string, std::string>;

entries_t parse(const std::string& content) {
  base::logger_t logger("test");
  config_table_t table;
  parse_settings_text(content.data(), static_cast<uint32_t>(content.size()), table, logger);
  return as_map(table);
}

config_table_t table_of(const entries_t& entries) {
  config_table_t table;
  for (const auto& [key, value] : entries) table.set(text(key), text(value));
  return table;
}

struct parse_case_t {
  const char* name;
  std::string content;
  entries_t expected;
};

TEST(settings_text, parses_lines_by_the_file_rules) {
  const std::vector<parse_case_t> cases = {
      {"plain lines", "tq.a=1\ntq.b=two\n", {{"tq.a", "1"}, {"tq.b", "two"}}},
      {"no final line end", "tq.a=1", {{"tq.a", "1"}}},
      {"comments and blank lines", "# tq.x=1\n\n  #tq.y=2\ntq.a=1\n\n", {{"tq.a", "1"}}},
      {"trimmed key and value", "  tq.a \t=  some value  \n", {{"tq.a", "some value"}}},
      {"first equals splits", "tq.a=b=c\n", {{"tq.a", "b=c"}}},
      {"CR LF lines", "tq.a=1\r\ntq.b=2\r\n\r\n", {{"tq.a", "1"}, {"tq.b", "2"}}},
      {"byte-order mark", "\xEF\xBB\xBFtq.a=1\n", {{"tq.a", "1"}}},
      {"later duplicate wins", "tq.a=1\ntq.b=x\ntq.a=2\n", {{"tq.a", "2"}, {"tq.b", "x"}}},
      {"empty key", "=rest\n", {{"", "rest"}}},
      {"empty value", "tq.a=\n", {{"tq.a", ""}}},
      {"line without equals skipped",
       "tq.a=1\njunk\n   \ntq.b=2\n",
       {{"tq.a", "1"}, {"tq.b", "2"}}},
      {"value escapes resolved",
       "tq.a=x\\ty\\nz\\r\\\"q\\\"\\\\\ntq.b=\\u0041\\q\n",
       {{"tq.a", "x\ty\nz\r\"q\"\\"}, {"tq.b", "A\\q"}}},
      {"key escapes kept", "tq.\\ta=1\n", {{"tq.\\ta", "1"}}},
  };
  for (const parse_case_t& c : cases) EXPECT_EQ(parse(c.content), c.expected) << c.name;
}

class settings_text_log : public base::test::log_fixture {};

TEST_F(settings_text_log, line_without_equals_is_logged) {
  parse("tq.a=1\nnot a setting\n");
  EXPECT_NE(contents().find("not a setting"), std::string::npos);
}

TEST(settings_text, formats_sorted_escaped_lines) {
  entries_t entries = {{"tq.b", "2"},         {"tq.a_b", "x"},   {"tq.a.b", "y"},
                       {"tq.a-b", "z"},       {"tq.A", "upper"}, {"tq.esc", "t\tn\nr\r\"\\"},
                       {"tq.space", " kept "}};
  // strcmp order: "-" < "." < "A" < "_" < "a".
  EXPECT_EQ(str(format_settings_text(table_of(entries))),
            "tq.A=upper\n"
            "tq.a-b=z\n"
            "tq.a.b=y\n"
            "tq.a_b=x\n"
            "tq.b=2\n"
            "tq.esc=t\\tn\\nr\\r\\\"\\\\\n"
            "tq.space= kept \n");
}

TEST(settings_text, values_survive_a_round_trip_except_outer_blanks) {
  entries_t entries = {{"tq.lf", "a\nb"},     {"tq.cr", "a\rb"},         {"tq.tab", "a\tb"},
                       {"tq.quote", "\"q\""}, {"tq.slash", "a\\b\\"},    {"tq.unicode", "\\u0041"},
                       {"tq.utf8", "grüße"},  {"tq.blank", "  padded  "}};
  entries_t back = parse(str(format_settings_text(table_of(entries))));
  entries["tq.blank"] = "padded";
  EXPECT_EQ(back, entries);
}

class settings_file_test : public ::testing::Test {
 protected:
  std::string path() const { return dir_ / "user.conf"; }

  config_test::temp_dir_t dir_;
  base::logger_t logger_{"test"};
};

TEST_F(settings_file_test, write_replaces_the_file_whole_and_owner_only) {
  write_text(path(), "tq.old=1\n");
  ::chmod(path().c_str(), 0664);
  // A leftover of an interrupted write with a wider mode.
  write_text(path() + ".new", "stale");
  ::chmod((path() + ".new").c_str(), 0666);
  base::file_t file;
  ASSERT_TRUE(
      file.open(text(path()), base::file_t::read_write, base::file_t::open_or_create, 0, 0600));
  ASSERT_TRUE(file.lock(1));
  ASSERT_TRUE(write_settings_file(file, table_of({{"tq.b", "2"}, {"tq.a", "1"}}), logger_));
  EXPECT_EQ(read_text(path()), "tq.a=1\ntq.b=2\n");
  EXPECT_FALSE(config_test::exists(path() + ".new"));
  EXPECT_EQ(config_test::mode_of(path()), 0600u);
}

TEST_F(settings_file_test, empty_table_truncates_without_new_file) {
  write_text(path(), "tq.a=1\n");
  base::file_t file;
  ASSERT_TRUE(
      file.open(text(path()), base::file_t::read_write, base::file_t::open_or_create, 0, 0600));
  ino_t before = config_test::inode_of(path());
  ASSERT_TRUE(write_settings_file(file, config_table_t(), logger_));
  EXPECT_EQ(read_text(path()), "");
  EXPECT_EQ(config_test::inode_of(path()), before);
  EXPECT_FALSE(config_test::exists(path() + ".new"));
}

TEST_F(settings_file_test, failed_new_file_leaves_the_settings_file) {
  write_text(path(), "tq.a=1\n");
  // A directory in the way of the ".new" file.
  ASSERT_EQ(::mkdir((path() + ".new").c_str(), 0700), 0);
  base::file_t file;
  ASSERT_TRUE(
      file.open(text(path()), base::file_t::read_write, base::file_t::open_or_create, 0, 0600));
  EXPECT_FALSE(write_settings_file(file, table_of({{"tq.a", "2"}}), logger_));
  EXPECT_EQ(read_text(path()), "tq.a=1\n");
}

TEST_F(settings_file_test, read_takes_the_whole_file) {
  write_text(path(), "\xEF\xBB\xBFtq.a=1\ntq.b=x\\ny\n");
  base::file_t file;
  ASSERT_TRUE(file.open(text(path()), base::file_t::read_only, base::file_t::open_existing, 0, 0));
  config_table_t table;
  table.set("tq.stale", "gone");
  ASSERT_TRUE(read_settings_file(file, table, logger_));
  EXPECT_EQ(as_map(table), (entries_t{{"tq.a", "1"}, {"tq.b", "x\ny"}}));
}

TEST_F(settings_file_test, oversized_file_is_refused_not_read_as_empty) {
  int fd = ::open(path().c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // Sparse: no real disk use.
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(k_settings_file_max_size + 1)), 0);
  ::close(fd);
  base::file_t file;
  ASSERT_TRUE(file.open(text(path()), base::file_t::read_only, base::file_t::open_existing, 0, 0));
  config_table_t table;
  EXPECT_FALSE(read_settings_file(file, table, logger_));
}

TEST_F(settings_file_test, world_writable_directory_is_refused) {
  EXPECT_TRUE(settings_directory_is_safe(text(path()), logger_));
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);
  EXPECT_FALSE(settings_directory_is_safe(text(path()), logger_));
  ::chmod(dir_.path().c_str(), 0700);
}

}  // namespace

}  // namespace config
