#include "base/strings/text_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base {
namespace {

std::vector<std::string> tokens_of(string_tokenizer_t tokenizer) {
  std::vector<std::string> tokens;
  // Bounded: a tokenizer never yields more tokens than the text has bytes + 1.
  for (int guard = 0; tokenizer.valid() && guard < 100; ++guard) {
    tokens.push_back(tokenizer.current().c_str());
    tokenizer.next();
  }
  return tokens;
}

struct token_case_t {
  const char* text;
  const char* separators;
  bool skip_empty;
  std::vector<std::string> expected;
};

TEST(string_tokenizer_test, cuts_at_every_separator) {
  const token_case_t cases[] = {
      {",a", ",", false, {"", "a"}},
      {",a", ",", true, {"a"}},
      {"a,,b,", ",", false, {"a", "", "b", ""}},
      {"a,,b,", ",", true, {"a", "b"}},
      {"", ",", false, {""}},
      {"", ",", true, {}},
      {",,", ",", false, {"", "", ""}},
      {",,", ",", true, {}},
      {"abc", ",", false, {"abc"}},
      {"a b;c", " ;", false, {"a", "b", "c"}},
      {"a; b", " ;", false, {"a", "", "b"}},
      {"a; b", " ;", true, {"a", "b"}},
  };
  for (const token_case_t& c : cases) {
    std::vector<std::string> tokens =
        c.separators[1] == '\0'
            ? tokens_of(string_tokenizer_t(string_t(c.text), c.separators[0], c.skip_empty))
            : tokens_of(string_tokenizer_t(string_t(c.text), c.separators, c.skip_empty));
    EXPECT_EQ(tokens, c.expected) << '"' << c.text << "\" skip " << c.skip_empty;
  }
}

TEST(string_tokenizer_test, after_the_last_token_stays_invalid) {
  string_tokenizer_t tokenizer(string_t("a,b"), ',', false);
  EXPECT_TRUE(tokenizer.valid());
  EXPECT_TRUE(tokenizer.next());
  EXPECT_EQ(tokenizer.current(), string_t("b"));
  EXPECT_FALSE(tokenizer.next());
  EXPECT_FALSE(tokenizer.valid());
  EXPECT_EQ(tokenizer.begin(), -1);
  EXPECT_EQ(tokenizer.end(), -1);
  EXPECT_TRUE(tokenizer.current().empty());
  EXPECT_FALSE(tokenizer.next());
}

TEST(string_tokenizer_test, keeps_its_own_copies) {
  string_t text("x|y");
  std::string separators = "|";
  string_tokenizer_t tokenizer(text, separators.c_str(), false);
  text = "changed";
  separators = "y";
  EXPECT_EQ(tokens_of(tokenizer), (std::vector<std::string>{"x", "y"}));
}

}  // namespace
}  // namespace base
