#include "platform/pam_account.h"

#include <gtest/gtest.h>

#include <string>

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
