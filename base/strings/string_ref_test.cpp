/*
 * Checks that string_ref_t points into the text it views, stays within its length and handles
 * empty input. Most tests keep a named string_t alive while the view is used, since the view owns
 * nothing. Pointer comparisons prove that no copy was made, and they tell a null view from an
 * empty one that still has a position.
 */
#include "base/strings/string_ref.h"

#include <gtest/gtest.h>

#include <string>

#include "base/strings/string.h"
#include "base/strings/text_tokenizer.h"

namespace base {
namespace {

std::string bytes_of(const string_ref_t& view) {
  // A null view is turned into an empty std::string without handing the null pointer to its
  // constructor.
  return view.data() == nullptr ? std::string() : std::string(view.data(), view.length());
}

TEST(string_ref_test, views_a_string_without_copying) {
  string_t text("abc");
  string_ref_t view(text);
  EXPECT_EQ(view.data(), text.c_str());
  EXPECT_EQ(view.length(), 3u);
  EXPECT_FALSE(view.empty());
  EXPECT_EQ(view.str(), string_t("abc"));
}

TEST(string_ref_test, string_without_buffer_views_empty_text) {
  string_t moved_from("abc");
  string_t taken(std::move(moved_from));
  string_ref_t view(moved_from);  // NOLINT: the moved-from state is what is tested
  // The moved-from string has no buffer, but c_str() supplies "", so the view is empty yet not
  // null.
  ASSERT_NE(view.data(), nullptr);
  EXPECT_TRUE(view.empty());
}

TEST(string_ref_test, trim_drops_white_space_at_both_ends) {
  struct case_t {
    const char* text;
    const char* expected;
  };
  const case_t cases[] = {
      {" \tab\r\n", "ab"}, {"ab", "ab"}, {"\n a b \v\f", "a b"}, {"", ""}, {" \r\n\t", ""},
  };
  for (const case_t& c : cases) {
    string_t text(c.text);
    string_ref_t view(text);
    view.trim();
    EXPECT_EQ(bytes_of(view), c.expected) << '"' << c.text << '"';
  }
}

TEST(string_ref_test, trim_of_white_only_view_ends_at_its_end) {
  string_t text("   ");
  string_ref_t view(text);
  view.trim();
  EXPECT_TRUE(view.empty());
  // All three blanks are skipped, so the pointer lands on the terminator at offset 3.
  EXPECT_EQ(view.data(), text.c_str() + 3);
}

TEST(string_ref_test, sub_view_clamps_and_gives_null_when_nothing_is_left) {
  struct case_t {
    uint32_t position;
    uint32_t count;
    const char* expected;  // null: empty view with a null pointer
  };
  // Position 2 with the largest count must give "c": adding the two in 32 bits would wrap.
  // Position 3 equals the length, so nothing is left there.
  const case_t cases[] = {
      {1, 10, "bc"},   {0, 3, "abc"},   {1, 1, "b"},     {2, 0xFFFFFFFF, "c"},
      {3, 1, nullptr}, {9, 1, nullptr}, {0, 0, nullptr},
  };
  string_t text("abc");
  const string_ref_t view(text);
  for (const case_t& c : cases) {
    string_ref_t sub = view.sub_view(c.position, c.count);
    if (c.expected == nullptr) {
      EXPECT_EQ(sub.data(), nullptr) << c.position << "," << c.count;
      EXPECT_EQ(sub.length(), 0u);
    } else {
      EXPECT_EQ(bytes_of(sub), c.expected) << c.position << "," << c.count;
    }
  }
}

TEST(string_ref_test, find_searches_from_start) {
  string_t text("a=b=c");
  const string_ref_t view(text);
  EXPECT_EQ(view.find('=', 0), 1);
  // The start index itself is searched, so the '=' at 1 is found again.
  EXPECT_EQ(view.find('=', 1), 1);
  EXPECT_EQ(view.find('=', 2), 3);
  EXPECT_EQ(view.find('=', 4), -1);
  // Start 5 equals the length, which is rejected before any byte is read.
  EXPECT_EQ(view.find('=', 5), -1);
  EXPECT_EQ(view.find('x', 0), -1);
  EXPECT_EQ(string_ref_t().find('a', 0), -1);
}

TEST(string_ref_test, find_stays_inside_the_view) {
  string_t text("ab=");
  // The view covers only "ab"; the '=' lies just behind it in the same buffer and must not be
  // found.
  const string_ref_t view(text.c_str(), 2);
  EXPECT_EQ(view.find('=', 0), -1);
}

TEST(string_ref_test, equals_and_starts_with) {
  string_t abc("abc");
  string_t abd("abd");
  EXPECT_TRUE(string_ref_t(abc).equals(string_ref_t("abcd", 3)));
  EXPECT_FALSE(string_ref_t(abc).equals(string_ref_t(abd)));
  EXPECT_FALSE(string_ref_t(abc).equals(string_ref_t("ab", 2)));
  // A null view equals an empty view with a real pointer, since only lengths matter at zero.
  EXPECT_TRUE(string_ref_t().equals(string_ref_t("x", 0)));
  EXPECT_TRUE(string_ref_t(abc).starts_with('a'));
  EXPECT_FALSE(string_ref_t(abc).starts_with('b'));
  // An empty view starts with no character, not even NUL.
  EXPECT_FALSE(string_ref_t().starts_with('\0'));
}

TEST(string_ref_test, views_the_current_token_of_a_tokenizer) {
  // The source string is a temporary; the token views below point into the text held by the
  // tokenizer.
  string_tokenizer_t tokenizer(string_t("key=value"), '=', false);
  EXPECT_EQ(bytes_of(string_ref_t(tokenizer)), "key");
  tokenizer.next();
  string_ref_t value(tokenizer);
  EXPECT_EQ(bytes_of(value), "value");
  // "value" begins after the four bytes of "key=".
  EXPECT_EQ(value.data(), tokenizer.text().c_str() + 4);
  tokenizer.next();
  EXPECT_TRUE(string_ref_t(tokenizer).empty());
}

}  // namespace
}  // namespace base
