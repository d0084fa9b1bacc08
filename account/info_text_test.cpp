// The account texts of "user.conf": the record's fields and reading rules,
// escaped texts, the method and provider lists, and the stored bytes.

#include "account/info_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "account/account_test_util.h"

namespace account {
namespace {

using test::full_record;

void expect_same(const account_info_t& a, const account_info_t& b) {
  EXPECT_EQ(a.state, b.state);
  EXPECT_EQ(a.flags, b.flags);
  EXPECT_EQ(std::string(a.account_name.c_str()), b.account_name.c_str());
  EXPECT_EQ(std::string(a.first_name.c_str()), b.first_name.c_str());
  EXPECT_EQ(std::string(a.surname.c_str()), b.surname.c_str());
  EXPECT_EQ(std::string(a.token.to_hex().c_str()), b.token.to_hex().c_str());
  EXPECT_EQ(std::string(a.organization.c_str()), b.organization.c_str());
  EXPECT_EQ(std::string(a.reserved_text.c_str()), b.reserved_text.c_str());
  EXPECT_EQ(std::string(a.detail_text.c_str()), b.detail_text.c_str());
  ASSERT_EQ(a.detail_list.size(), b.detail_list.size());
  for (std::size_t i = 0; i < a.detail_list.size(); ++i) {
    EXPECT_EQ(std::string(a.detail_list[i].c_str()), b.detail_list[i].c_str());
  }
}

TEST(account_info_text, records_are_written_in_twelve_fields_and_read_back) {
  EXPECT_EQ(std::string(account_info_text(account_info_t()).c_str()), "0,0,,,,(null),0,,,,,");
  const account_info_t full = full_record();
  EXPECT_EQ(std::string(account_info_text(full).c_str()),
            "1,2,ann@example.org,Ann,Lee,746f6b,0,,org,,detail,x;yz");
  account_info_t read;
  ASSERT_TRUE(read_account_info_text(account_info_text(full), read));
  expect_same(read, full);
  // The signed-out record reads back as the empty record.
  account_info_t empty = full_record();
  ASSERT_TRUE(read_account_info_text(account_info_text(account_info_t()), empty));
  expect_same(empty, account_info_t());
  // Top bit set: written negative, read back whole.
  account_info_t high;
  high.flags = 0x8000000000000001ull;
  account_info_t back;
  ASSERT_TRUE(read_account_info_text(account_info_text(high), back));
  EXPECT_EQ(back.flags, high.flags);
}

TEST(account_info_text, texts_with_separators_are_escaped_and_others_kept_plain) {
  account_info_t info;
  info.account_name = "a,b";
  info.first_name = "semi;colon";
  info.surname = "100%";
  info.organization = "\x1emarked";
  info.detail_list = {"x;y", "p,q", "%2C"};
  const std::string text = account_info_text(info).c_str();
  // Texts without "," or ";" keep their plain form.
  EXPECT_NE(text.find(",100%,"), std::string::npos) << text;
  account_info_t read;
  ASSERT_TRUE(read_account_info_text(account_info_text(info), read));
  expect_same(read, info);
}

TEST(account_info_text, reading_rules) {
  struct case_t {
    const char* text;
    bool ok;
    std::uint8_t state;
    std::uint64_t flags;
    const char* surname;
    const char* detail;
  };
  // Read over a record that holds state 2, flags 7, surname "old", detail "old".
  const case_t cases[] = {
      {"1", true, 0, 0, "", ""},             // the state alone: the empty record
      {"300,1", false, 2, 7, "old", "old"},  // no state above 255
      {"x,1", false, 2, 7, "old", "old"},
      {"1,", false, 1, 7, "old", "old"},  // the state is set before the flags fail
      {"1,0000,a,b", true, 1, 0, "old", "old"},
      {"1,abc", false, 1, 7, "old", "old"},
      {"1,12abc,a,b,c", true, 1, 12, "c", "old"},
      {"1,-1", false, 1, 7, "old", "old"},                   // all bits set cannot be read
      {"#1f,3,a,b,s,(null),0,,o", true, 31, 3, "s", "old"},  // ends after field 9
      {"1,3,a,b,s,(null),0", true, 1, 3, "s", "old"},        // field 8 is needed too
      {"1,3,a,b,s,(null),0,,o,r,new", true, 1, 3, "s", "new"},
  };
  for (const case_t& c : cases) {
    account_info_t info;
    info.state = 2;
    info.flags = 7;
    info.surname = "old";
    info.detail_text = "old";
    info.detail_list = {"kept"};
    EXPECT_EQ(read_account_info_text(c.text, info), c.ok) << c.text;
    EXPECT_EQ(info.state, c.state) << c.text;
    EXPECT_EQ(info.flags, c.flags) << c.text;
    EXPECT_EQ(std::string(info.surname.c_str()), c.surname) << c.text;
    EXPECT_EQ(std::string(info.detail_text.c_str()), c.detail) << c.text;
  }
  // The list is replaced only when its field is there; empty pieces go.
  account_info_t info;
  info.detail_list = {"kept"};
  ASSERT_TRUE(read_account_info_text("1,3,a,b,s,00ff,0,,o,r,d,;x;;y;", info));
  ASSERT_EQ(info.detail_list.size(), 2u);
  EXPECT_EQ(std::string(info.detail_list[1].c_str()), "y");
  EXPECT_EQ(std::string(info.token.to_hex().c_str()), "00ff");
  // An odd or unreadable token is no token.
  ASSERT_TRUE(read_account_info_text("1,3,a,b,s,0gf,0,,o", info));
  EXPECT_FALSE(info.token.is_valid());
}

TEST(account_info_text, method_and_provider_lists) {
  EXPECT_EQ(std::string(auth_methods_text({1, 21}).c_str()), "1,21,");
  EXPECT_EQ(std::string(auth_methods_text({}).c_str()), "");
  auth_methods_t methods = {9};
  EXPECT_TRUE(read_auth_methods_text("1,21,", methods));
  EXPECT_EQ(methods, (auth_methods_t{1, 21}));
  EXPECT_FALSE(read_auth_methods_text("1,300,2", methods));
  EXPECT_EQ(methods, (auth_methods_t{1}));
  EXPECT_TRUE(read_auth_methods_text("", methods));
  EXPECT_TRUE(methods.empty());

  EXPECT_EQ(std::string(oauth_providers_text({"google", "apple"}).c_str()), "google,apple");
  oauth_providers_t providers = {"old"};
  read_oauth_providers_text(",google,,apple", providers);
  ASSERT_EQ(providers.size(), 2u);
  EXPECT_EQ(std::string(providers[1].c_str()), "apple");
}

TEST(account_info_text, stored_bytes_end_in_one_zero_byte) {
  const base::auto_blob_t bytes = stored_text_bytes("0,0");
  EXPECT_EQ(std::string(bytes.to_hex().c_str()), "302c3000");
  EXPECT_EQ(std::string(text_of_stored_bytes(bytes).c_str()), "0,0");
  const std::uint8_t marked[] = {0xEF, 0xBB, 0xBF, '1', 0};
  EXPECT_EQ(std::string(text_of_stored_bytes(base::auto_blob_t(marked, 5)).c_str()), "1");
  EXPECT_TRUE(text_of_stored_bytes(base::auto_blob_t()).empty());
}

}  // namespace
}  // namespace account
