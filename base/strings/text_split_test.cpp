#include "base/strings/text_split.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base {
namespace {

template <class container_t>
std::vector<std::string> strings_of(const container_t& pieces) {
  std::vector<std::string> result;
  for (const string_t& piece : pieces) result.push_back(piece.c_str());
  return result;
}

struct split_case_t {
  const char* text;
  bool keep_empty;
  std::vector<std::string> expected;
};

const split_case_t k_comma_cases[] = {
    {"a,,b,", true, {"a", "", "b", ""}},
    {"a,,b,", false, {"a", "b"}},
    {"", true, {""}},
    {"", false, {}},
    {",", true, {"", ""}},
    {",", false, {}},
    {"abc", false, {"abc"}},
};

TEST(split_test, array_and_list_forms_cut_alike) {
  for (const split_case_t& c : k_comma_cases) {
    data::array_t<string_t> array;
    split(string_t(c.text), ',', c.keep_empty, array);
    EXPECT_EQ(strings_of(array), c.expected) << '"' << c.text << "\" keep " << c.keep_empty;
    data::list_t<string_t> list;
    split_to_list(string_t(c.text), ',', c.keep_empty, list);
    EXPECT_EQ(strings_of(list), c.expected) << '"' << c.text << "\" keep " << c.keep_empty;
  }
}

TEST(split_test, appends_to_what_is_there) {
  data::array_t<string_t> array;
  array.append(string_t("first"));
  split(string_t("x y"), ' ', false, array);
  EXPECT_EQ(strings_of(array), (std::vector<std::string>{"first", "x", "y"}));
}

TEST(split_test, any_of_a_set) {
  data::list_t<string_t> list;
  split_any_to_list(string_t("a b;c;;d"), " ;", true, list);
  EXPECT_EQ(strings_of(list), (std::vector<std::string>{"a", "b", "c", "", "d"}));
  list.clear();
  split_any_to_list(string_t("a b;c;;d"), " ;", false, list);
  EXPECT_EQ(strings_of(list), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(join_test, separates_each_pair) {
  struct case_t {
    std::vector<const char*> elements;
    const char* separator;
    const char* expected;
  };
  const case_t cases[] = {
      {{"a", "b", "c"}, ", ", "a, b, c"},
      {{"a"}, ", ", "a"},
      {{}, ", ", ""},
      {{"", ""}, "", ""},
      {{"", ""}, "-", "-"},
      {{"a", "", "b"}, "", "ab"},
  };
  for (const case_t& c : cases) {
    data::list_t<string_t> list;
    for (const char* element : c.elements) list.push_back(string_t(element));
    string_t joined = join(list, string_t(c.separator));
    EXPECT_EQ(joined, string_t(c.expected)) << c.expected;
    EXPECT_EQ(joined.length(), std::string(c.expected).size());
  }
}

TEST(trimmed_test, drops_white_space_at_both_ends) {
  EXPECT_EQ(trimmed(string_t(" \tkey = value \r\n")), string_t("key = value"));
  EXPECT_EQ(trimmed(string_t(" \r\n ")), string_t(""));
  EXPECT_EQ(trimmed(string_t("x")), string_t("x"));
}

TEST(contains_any_of_test, looks_at_every_byte) {
  const string_t text("a/b");
  EXPECT_TRUE(contains_any_of(text, "/\\", 2));
  EXPECT_FALSE(contains_any_of(text, "\\:", 2));
  EXPECT_FALSE(contains_any_of(text, "/", 0));
  EXPECT_FALSE(contains_any_of(string_t(), "/", 1));
  // The count, not a terminator, bounds the set.
  EXPECT_FALSE(contains_any_of(text, "x/", 1));
  EXPECT_TRUE(contains_any_of(string_t(string_t::native, "a\0b", 3), "\0", 1));
}

}  // namespace
}  // namespace base
