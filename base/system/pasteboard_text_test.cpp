#include "base/system/pasteboard_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/pasteboard.h"

namespace {

class pasteboard_text_test : public ::testing::Test {
 protected:
  void TearDown() override { platform::set_pasteboard_source(nullptr); }
  void holds(platform::pasteboard_contents_t contents) {
    platform::set_pasteboard_source([contents] { return contents; });
  }
  static platform::pasteboard_contents_t text(std::string t) { return {false, true, std::move(t)}; }
};

TEST_F(pasteboard_text_test, refusals) {
  base::string_t out("untouched");
  EXPECT_FALSE(base::pasteboard_text(nullptr, 10));
  holds({});
  EXPECT_FALSE(base::pasteboard_text(&out, 10));
  holds({true, true, "file:///tmp/a"});
  EXPECT_FALSE(base::pasteboard_text(&out, 10));
  holds({false, false, "x"});
  EXPECT_FALSE(base::pasteboard_text(&out, 10));
  holds({false, true, std::nullopt});
  EXPECT_FALSE(base::pasteboard_text(&out, 10));
  EXPECT_STREQ(out.c_str(), "untouched");
}

TEST_F(pasteboard_text_test, text_is_cut_in_utf16_units_and_given_as_utf8) {
  struct case_t {
    std::string text;
    uint32_t max;
    std::string cut;
  };
  const std::string grinning = "\xf0\x9f\x98\x80";  // U+1F600: two UTF-16 units
  const case_t cases[] = {
      {"hello", 100, "hello"},
      {"hello", 3, "hel"},
      {"hello", 0, ""},
      {"gr\xc3\xbc\xc3\x9f"
       "e",
       4, "gr\xc3\xbc\xc3\x9f"},
      {"\xe2\x82\xac"
       "1",
       1, "\xe2\x82\xac"},
      {"a" + grinning + "b", 3, "a" + grinning},
      // A cut between the two units drops the whole character.
      {"a" + grinning + "b", 2, "a"},
      // A character cut short at the end of the text is kept as it is.
      {"a\xe2\x82", 5, "a\xe2\x82"},
  };
  for (const case_t& c : cases) {
    holds(text(c.text));
    base::string_t out;
    ASSERT_TRUE(base::pasteboard_text(&out, c.max));
    EXPECT_EQ(std::string(out.c_str(), out.length()), c.cut) << c.max;
  }
}

}  // namespace
