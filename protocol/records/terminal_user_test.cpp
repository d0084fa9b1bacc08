#include "protocol/records/terminal_user.h"

#include <gtest/gtest.h>

namespace {

using app::terminal_user_t;
using base::string_t;

TEST(terminal_user, construction) {
  const terminal_user_t plain;
  EXPECT_TRUE(plain.user().empty());
  EXPECT_TRUE(plain.domain().empty());
  EXPECT_TRUE(plain.third_text().empty());
  EXPECT_EQ(plain.number(), 0xFFFFFFFFu);
  EXPECT_EQ(plain.console_flag(), 0u);
  EXPECT_EQ(terminal_user_t(1).console_flag(), 1u);
}

TEST(terminal_user, qualified_names) {
  const struct {
    const char* text;
    const char* domain;
    const char* user;
    const char* qualified;
  } cases[] = {
      {"office\\user1", "office", "user1", "office/user1"},
      {"office/user1", "office", "user1", "office/user1"},
      {"user1", "", "user1", "user1"},
      {"/user1", "", "user1", "user1"},
      {"a\\b/c", "a\\b", "c", "a/b/c"},
      {"office/", "office", "", ""},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    terminal_user_t entry;
    entry.set_qualified_name(c.text);
    EXPECT_EQ(entry.domain(), string_t(c.domain)) << c.text;
    EXPECT_EQ(entry.user(), string_t(c.user)) << c.text;
    EXPECT_EQ(entry.qualified_name(), string_t(c.qualified)) << c.text;
  }
}

TEST(terminal_user, ordered_by_domain_user_then_third_text) {
  const auto make = [](const char* domain, const char* user, const char* third) {
    terminal_user_t entry;
    entry.set_domain(domain);
    entry.set_user(user);
    entry.set_third_text(third);
    return entry;
  };
  EXPECT_TRUE(make("a", "z", "z") < make("b", "a", "a"));
  EXPECT_TRUE(make("a", "a", "z") < make("a", "b", "a"));
  EXPECT_TRUE(make("a", "a", "1") < make("a", "a", "2"));
  EXPECT_FALSE(make("a", "a", "2") < make("a", "a", "1"));
  EXPECT_FALSE(make("a", "a", "1") < make("a", "a", "1"));
}

}  // namespace
