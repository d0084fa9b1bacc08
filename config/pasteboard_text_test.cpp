#include "config/pasteboard_text.h"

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
  static platform::pasteboard_contents_t text(std::u16string t) {
    return {false, true, std::move(t)};
  }
};

TEST_F(pasteboard_text_test, refusals) {
  base::string_t out("untouched");
  EXPECT_FALSE(base::pasteboard_text(nullptr, 10));
  holds({});
  EXPECT_FALSE(base::pasteboard_text(&out, 10));
  holds({true, true, u"file:///tmp/a"});
  EXPECT_FALSE(base::pasteboard_text(&out, 10));
  holds({false, false, u"x"});
  EXPECT_FALSE(base::pasteboard_text(&out, 10));
  holds({false, true, std::nullopt});
  EXPECT_FALSE(base::pasteboard_text(&out, 10));
  EXPECT_STREQ(out.c_str(), "untouched");
}

TEST_F(pasteboard_text_test, text_is_cut_in_utf16_units_and_given_as_utf8) {
  struct case_t {
    std::u16string text;
    uint32_t max;
    std::string utf8;
  };
  const case_t cases[] = {
      {u"hello", 100, "hello"},
      {u"hello", 3, "hel"},
      {u"gr\u00fc\u00dfe", 4, "gr\xc3\xbc\xc3\x9f"},
      {u"\u20ac1", 1, "\xe2\x82\xac"},
      // U+1F600 is two units; a cut between them drops the whole character.
      {u"a\U0001F600b", 3, "a\xf0\x9f\x98\x80"},
      {u"a\U0001F600b", 2, "a"},
      {u"\xD800x", 5, "\xef\xbf\xbdx"},
  };
  for (const case_t& c : cases) {
    holds(text(c.text));
    base::string_t out;
    ASSERT_TRUE(base::pasteboard_text(&out, c.max));
    EXPECT_EQ(std::string(out.c_str(), out.length()), c.utf8) << c.max;
  }
}

}  // namespace
