#include "platform/pam_account.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/root_test_util.h"

namespace {

TEST(account_password, stand_in_answers_while_installed) {
  std::string seen_user;
  std::string seen_password;
  platform::set_account_password_checker([&](const std::string& user, std::string_view password) {
    seen_user = user;
    seen_password = std::string(password);
    return password == "right";
  });
  EXPECT_TRUE(platform::check_account_password("alice", "right"));
  EXPECT_EQ(seen_user, "alice");
  EXPECT_EQ(seen_password, "right");
  EXPECT_FALSE(platform::check_account_password("alice", "wrong"));
  platform::set_account_password_checker(nullptr);
}

TEST(account_password, pam_refuses_bad_input_and_a_wrong_password) {
  // No user, and a password that C strings would cut short, never reach PAM.
  EXPECT_FALSE(platform::check_account_password("", "x"));
  EXPECT_FALSE(platform::check_account_password("root", std::string_view("a\0b", 3)));
  EXPECT_FALSE(platform::check_account_password("root", "not the password of root 7f3c"));
}

}  // namespace

class account_password_rules_t : public platform::test::test_root_t {};

TEST_F(account_password_rules_t, the_service_file_below_the_tests_root_decides) {
  struct row_t {
    const char* name;
    const char* rules;  // null: no service file, the root's "other" (deny) applies
    bool accepted;
  };
  const row_t rows[] = {
      {"both steps permit", "auth required pam_permit.so\naccount required pam_permit.so\n", true},
      {"authentication denied", "auth required pam_deny.so\naccount required pam_permit.so\n",
       false},
      // A right password does not help an account the rules lock.
      {"account denied", "auth required pam_permit.so\naccount required pam_deny.so\n", false},
      {"the other rules", nullptr, false},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove_all(root_ / "etc/pam.d");
    // (A directory without even "other" makes libpam leak; not a case we need.)
    write("etc/pam.d/other", "auth required pam_deny.so\naccount required pam_deny.so\n");
    if (row.rules != nullptr) write("etc/pam.d/korvane", row.rules);
    EXPECT_EQ(platform::check_account_password("root", "whatever"), row.accepted);
  }
  // Bad input still never reaches the rules.
  write("etc/pam.d/korvane", rows[0].rules);
  EXPECT_FALSE(platform::check_account_password("", "x"));
  EXPECT_FALSE(platform::check_account_password("root", std::string_view("a\0b", 3)));
}
