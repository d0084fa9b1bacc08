#include "platform/bundle_strings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

class strings_dir_t {
 public:
  strings_dir_t() {
    std::string pattern =
        std::filesystem::temp_directory_path().string() + "/korvane-strings-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~strings_dir_t() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ + "/" + name, std::ios::binary) << text;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(bundle_strings, table_lines) {
  struct case_t {
    const char* text;
    const char* key;
    const char* value;  // null: no entry
  };
  const case_t cases[] = {
      {" a = b ", "a", "b"},
      {"a=b=c", "a", "b=c"},
      {"a=one\\ntwo", "a", "one\ntwo"},
      {"a=tab\\there \\\"q\\\" back\\\\slash", "a", "tab\there \"q\" back\\slash"},
      {"a=\\x stays", "a", "\\x stays"},
      {"a=\\u00e9t\\u00E9", "a", "\xC3\xA9t\xC3\xA9"},
      {"a=\\u20ac", "a", "\xE2\x82\xAC"},
      {"a=\\ud83d\\ude00", "a", "\xF0\x9F\x98\x80"},
      {"a=\\ud83dx", "a", "\xEF\xBF\xBDx"},
      {"a=\\u0000x", "a", "\xEF\xBF\xBDx"},
      {"a=\\u12", "a", "\\u12"},
      {"a=end\\", "a", "end\\"},
      {"\xEF\xBB\xBF"
       "a=bom",
       "a", "bom"},
      {"# a=comment", "a", nullptr},
      {"a=", "a", nullptr},
      {"a=1\na=2", "a", "1"},
      {"x=1\r\n\r\na=crlf\r\n", "a", "crlf"},
      {"x=1\ra=cr", "a", "cr"},
  };
  for (const case_t& c : cases) {
    platform::strings_table_t table;
    EXPECT_EQ(platform::parse_strings_table(c.text, table), 0u) << c.text;
    auto found = table.find(c.key);
    if (c.value == nullptr) {
      EXPECT_EQ(found, table.end()) << c.text;
    } else {
      ASSERT_NE(found, table.end()) << c.text;
      EXPECT_EQ(found->second, c.value) << c.text;
    }
  }
}

TEST(bundle_strings, malformed_lines_are_counted_and_skipped) {
  platform::strings_table_t table;
  EXPECT_EQ(platform::parse_strings_table("abc\n=x\nk=v\n\n  \n", table), 2u);
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table["k"], "v");
}

TEST(bundle_strings, language_chain) {
  struct case_t {
    const char* language;
    std::vector<std::string> chain;
  };
  const case_t cases[] = {
      {"en", {"en"}},
      {"de", {"de", "en"}},
      {"pt_BR", {"pt-br", "pt", "en"}},
      {"en-GB", {"en-gb", "en"}},
      {"zh-hant-tw", {"zh-hant-tw", "zh-hant", "zh", "en"}},
      {"", {"en"}},
      {"../../etc/passwd", {"en"}},
      {"de/x", {"en"}},
      {"de.strings", {"en"}},
      {"-", {"en"}},
  };
  for (const case_t& c : cases) {
    EXPECT_EQ(platform::bundle_language_chain(c.language), c.chain) << c.language;
  }
}

TEST(bundle_strings, falls_back_by_language_then_key) {
  strings_dir_t dir;
  ASSERT_FALSE(dir.path().empty());
  dir.write("en.strings", "greet=Hello\nbye=Goodbye\nonly.en=English\n");
  dir.write("pt.strings", "greet=Ol\xC3\xA1\nbye=Tchau\nempty=\n");
  dir.write("pt-br.strings", "bye=At\xC3\xA9 logo\n");

  platform::bundle_strings_t bundle(dir.path(), "pt_BR");
  EXPECT_EQ(bundle.loaded_languages(), (std::vector<std::string>{"pt-br", "pt", "en"}));
  EXPECT_EQ(bundle.localized_string("bye"), "At\xC3\xA9 logo");
  EXPECT_EQ(bundle.localized_string("greet"), "Ol\xC3\xA1");
  EXPECT_EQ(bundle.localized_string("only.en"), "English");
  EXPECT_EQ(bundle.localized_string("tq.some.missing_key"), "tq.some.missing_key");

  platform::bundle_strings_t french(dir.path(), "fr");
  EXPECT_EQ(french.loaded_languages(), std::vector<std::string>{"en"});
  EXPECT_EQ(french.localized_string("greet"), "Hello");
}

TEST(bundle_strings, missing_directory_or_oversized_table_gives_keys) {
  strings_dir_t dir;
  ASSERT_FALSE(dir.path().empty());
  dir.write("en.strings", "k=v\n" + std::string(platform::max_strings_table_size, '#'));
  platform::bundle_strings_t oversized(dir.path(), "en");
  EXPECT_TRUE(oversized.loaded_languages().empty());
  EXPECT_EQ(oversized.localized_string("k"), "k");

  platform::bundle_strings_t nowhere(dir.path() + "/absent", "en");
  EXPECT_EQ(nowhere.localized_string("k"), "k");
  platform::bundle_strings_t unset("", "en");
  EXPECT_EQ(unset.localized_string("k"), "k");
}

TEST(bundle_strings, directory_from_environment_or_executable) {
  ::setenv(platform::strings_dir_variable, "/tmp/some/strings", 1);
  EXPECT_EQ(platform::bundle_strings_directory(), "/tmp/some/strings");
  ::setenv(platform::strings_dir_variable, "", 1);
  std::string beside = platform::bundle_strings_directory();
  ::unsetenv(platform::strings_dir_variable);
  EXPECT_EQ(platform::bundle_strings_directory(), beside);
  EXPECT_TRUE(beside.ends_with("/strings")) << beside;
  // The test binary itself stands in for the program.
  EXPECT_TRUE(std::filesystem::exists(beside.substr(0, beside.size() - 8) + "/platform_test"))
      << beside;
}

}  // namespace
