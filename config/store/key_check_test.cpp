/*
 * Checks which strings pass as settings keys, first with a table of keys and explicit prefixes,
 * then with the prefix left to the process.
 */
#include "config/store/key_check.h"

#include <gtest/gtest.h>

namespace config {

namespace {

TEST(key_check, only_prefixed_ascii_keys_pass) {
  struct key_case_t {
    const char* key;
    const char* prefix;
    bool valid;
  };
  // With "tq" a key needs at least four characters, the prefix length plus two. So "tq." fails on
  // its length of three, while "tqx.a" is long enough but has an "x" where the dot belongs.
  const key_case_t cases[] = {
      {"tq.ui.lang", "tq", true},   {"tq.security.permission_profiles._default.pwd", "tq", true},
      {"tq.a-b.c_d.0", "tq", true}, {"xy.ui.lang", "xy", true},
      {"tq.ui.lang", "xy", false},  {"xyz.ui", "xy", false},
      {"tq", "tq", false},          {"tq.", "tq", false},
      {"tqx.a", "tq", false},       {"", "tq", false},
      {"tq.Ui", "tq", true},        {"tq.a b", "tq", false},
      {"tq.a=b", "tq", false},      {"tq.a#b", "tq", false},
      {"tq.a\nb", "tq", false},     {"tq.a\r", "tq", false},
      {"tq.a\tb", "tq", false},     {"tq.a/b", "tq", false},
      {"tq.a*", "tq", false},       {"tq.\xc3\xa4", "tq", false},
      {"tq.a", nullptr, false},     {"tq.security.permission_profiles.define.1F2E3D", "tq", true},
      {"TQ.ui", "tq", false},
  };
  for (const key_case_t& c : cases) {
    EXPECT_EQ(config_key_is_valid(c.key, c.prefix), c.valid) << c.key;
  }
  // An embedded zero byte would cut the line short on writing.
  EXPECT_FALSE(config_key_is_valid(base::string_t(base::string_t::native, "tq.a\0b", 6), "tq"));
}

TEST(key_check, default_prefix_is_the_process_key_prefix) {
  EXPECT_TRUE(config_key_is_valid("tq.ui.lang"));
  EXPECT_FALSE(config_key_is_valid("xy.ui.lang"));
}

}  // namespace

}  // namespace config
