#include "app/platform/helper_restart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app {
namespace {

class fake_restart_helper_t : public i_restart_helper_t {
 public:
  bool installed() override { return is_installed; }
  bool disk_encrypted() override { return encrypted; }
  bool restart(const base::string_t& user, const base::string_t& password) override {
    asked.emplace_back(std::string(user.c_str()) + "/" + password.c_str());
    return answer;
  }

  bool is_installed = true;
  bool encrypted = false;
  bool answer = true;
  std::vector<std::string> asked;
};

TEST(helper_restart, only_the_credentials_that_fit_the_disk_reach_the_helper) {
  struct case_t {
    bool installed;
    bool encrypted;
    const char* user;
    const char* password;
    bool asks;
  } cases[] = {
      {true, false, "", "", true},       {true, false, "ann", "pw", false},
      {true, true, "", "", false},       {true, true, "ann", "pw", true},
      {true, true, "ann", "", false},    {true, true, "", "pw", false},
      {true, false, "ann", "", true},    {false, false, "", "", false},
      {false, true, "ann", "pw", false},
  };
  for (const case_t& c : cases) {
    for (const bool answer : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.installed << c.encrypted << " '" << c.user << "' '"
                                      << c.password << "' " << answer);
      fake_restart_helper_t helper;
      helper.is_installed = c.installed;
      helper.encrypted = c.encrypted;
      helper.answer = answer;
      EXPECT_EQ(restart_with_helper(helper, c.user, c.password), c.asks && answer);
      if (c.asks) {
        EXPECT_EQ(helper.asked, (std::vector<std::string>{std::string(c.user) + "/" + c.password}));
      } else {
        EXPECT_TRUE(helper.asked.empty());
      }
    }
  }
  fake_restart_helper_t plain;
  EXPECT_TRUE(restart_with_helper_plain(plain));
  EXPECT_EQ(plain.asked, (std::vector<std::string>{"/"}));
  plain.asked.clear();
  plain.encrypted = true;
  EXPECT_FALSE(restart_with_helper_plain(plain));
  EXPECT_TRUE(plain.asked.empty());
}

TEST(helper_restart, this_platforms_helper_is_never_there) {
  EXPECT_FALSE(restart_with_helper_plain());
  EXPECT_FALSE(restart_with_helper("ann", "pw"));
}

}  // namespace
}  // namespace app
