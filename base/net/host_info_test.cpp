#include "base/net/host_info.h"
#include "base/strings/key_prefix.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/console_user.h"
#include "platform/host_name.h"

namespace {

class host_name_t : public ::testing::Test {
 protected:
  void TearDown() override { platform::set_host_name_override(std::nullopt); }
};

TEST_F(host_name_t, cut_at_the_first_dot) {
  const struct {
    const char* system;
    const char* name;
  } cases[] = {{"Build-Box.example.org", "Build-Box"}, {"plain", "plain"}, {".lead", ""}, {"", ""}};
  for (const auto& c : cases) {
    platform::set_host_name_override(c.system);
    EXPECT_STREQ(base::host_name().c_str(), c.name) << c.system;
  }
}

TEST_F(host_name_t, alias_proposals) {
  const struct {
    const char* system;
    const char* prefix;
    const char* suffix;
    const char* alias;
  } cases[] = {
      {"Build-Box.example.org", "", "", "build-box@tq"},
      {"MyMac", "office_", "-2", "office_mymac-2@tq"},
      {"Host", "", "", "host@xy"},
      {"my mac", "", "", ""},
      {"caf\xc3\xa9", "", "", ""},
      {"ok", "a b", "", ""},
      {"ok", "", "!", ""},
  };
  for (const auto& c : cases) {
    platform::set_host_name_override(c.system);
    base::set_key_prefix(std::string(c.alias).ends_with("@xy") ? "xy" : nullptr);
    EXPECT_STREQ(base::make_host_alias(c.prefix, c.suffix).c_str(), c.alias) << c.system;
    base::set_key_prefix(nullptr);
  }
}

TEST(host_name, real_system) {
  char buffer[256] = {};
  ASSERT_EQ(::gethostname(buffer, sizeof buffer - 1), 0);
  std::string expected = buffer;
  expected = expected.substr(0, expected.find('.'));
  EXPECT_EQ(std::string(base::host_name().c_str()), expected);
}

class console_user_t : public ::testing::Test {
 protected:
  void TearDown() override { platform::set_console_user_source(nullptr); }
  void script(std::optional<platform::console_user_t> user) {
    platform::set_console_user_source([user] { return user; });
  }
};

TEST_F(console_user_t, nobody_at_the_console) {
  script(std::nullopt);
  EXPECT_STREQ(base::console_user().c_str(), "<unknown>");
  EXPECT_STREQ(base::console_user_name().c_str(), "");
  EXPECT_EQ(base::console_user_uid(), 0u);
  EXPECT_TRUE(base::no_console_user());
}

TEST_F(console_user_t, login_screen) {
  script(platform::console_user_t{118, "gdm", true});
  EXPECT_STREQ(base::console_user().c_str(), "gdm");
  EXPECT_STREQ(base::console_user_name().c_str(), "");
  EXPECT_EQ(base::console_user_uid(), 0u);
  EXPECT_TRUE(base::no_console_user());
}

TEST_F(console_user_t, user_at_the_console) {
  // The uid comes from the name's password entry.
  script(platform::console_user_t{4242, "root", false});
  EXPECT_STREQ(base::console_user().c_str(), "root");
  EXPECT_STREQ(base::console_user(77).c_str(), "root");
  EXPECT_STREQ(base::user_name_of_uid(12345).c_str(), "root");
  EXPECT_STREQ(base::console_user_name().c_str(), "root");
  EXPECT_EQ(base::console_user_uid(), 0u);
  EXPECT_FALSE(base::no_console_user());
}

TEST_F(console_user_t, user_without_password_entry) {
  script(platform::console_user_t{4242, "no_such_user_korvane", false});
  EXPECT_STREQ(base::console_user().c_str(), "no_such_user_korvane");
  EXPECT_EQ(base::console_user_uid(), 0u);
  EXPECT_FALSE(base::no_console_user());
  script(platform::console_user_t{4242, "", false});
  EXPECT_STREQ(base::console_user().c_str(), "<unknown>");
  EXPECT_TRUE(base::no_console_user());
}

}  // namespace
