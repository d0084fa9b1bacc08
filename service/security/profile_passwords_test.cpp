#include "service/security/profile_passwords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "service/security/common_passwords.h"
#include "service/security/permission_profiles.h"
#include "service/security/security_test_util.h"

namespace app {
namespace {

using test::str;

base::auto_blob_t counting_salt() {
  uint8_t bytes[16];
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(i);
  return base::auto_blob_t(bytes, sizeof bytes);
}

TEST(password_digest, covers_the_password_a_zero_byte_and_the_salt) {
  struct case_t {
    const char* password;
    const char* digest;
  };
  const case_t cases[] = {
      {"abc", "764cf9a24862cecb486e0c9e91a52f2bf4f9dc1a865097b053975c8599b8c064"},
      {"", "80895ab6260796ce914c34caabf3c1fc9e48feca32244b7d411b501b52d7e2fb"},
  };
  for (const case_t& c : cases) {
    EXPECT_EQ(str(password_digest(c.password, counting_salt()).to_hex()), c.digest) << c.password;
  }
  // Without the zero byte the digest of "abc" would be this one.
  EXPECT_NE(str(password_digest("abc", counting_salt()).to_hex()),
            "d3cf82474f34c5da65cd1b10502d8919bb6fe7eadc7d7c1ffe8acf759ea824f2");

  const auto [hash, salt] = hash_password("secret");
  EXPECT_EQ(hash.length(), 64u);
  EXPECT_EQ(salt.length(), 32u);
  EXPECT_EQ(password_digest("secret", base::auto_blob_t::from_hex(salt)).to_hex(), hash);
  EXPECT_NE(hash_password("secret").second, salt);
}

TEST(password_digest, constant_time_comparison_needs_equal_sizes) {
  const base::auto_blob_t a = counting_salt();
  EXPECT_TRUE(digests_equal(a, a.clone()));
  EXPECT_FALSE(digests_equal(a, a.slice(0, 15)));
  EXPECT_FALSE(digests_equal(base::auto_blob_t(), base::auto_blob_t()));
}

TEST(password_strength, the_rating_arithmetic) {
  struct case_t {
    std::string password;
    double rating;
  };
  const case_t cases[] = {
      {"abcdefgh", 2.625},            // entropy 3, mean step 7/8
      {"aaaaaaaa", 0.0},              // no entropy
      {"azazazazazazazaz", 23.4375},  // entropy 1, mean step 15 * 25 / 16
      // Bytes are signed: 0x41 to 0xC3 (-61) is a step of 126, not 130.
      {"\x41\xC3\x41\xC3\x41\xC3\x41\xC3", static_cast<double>(static_cast<float>(7.0 * 126 / 8))},
      {"a", 0.0},
      {"", 0.0},
  };
  for (const case_t& c : cases) {
    EXPECT_DOUBLE_EQ(password_rating(c.password.c_str()), c.rating) << c.password;
  }
}

TEST(password_strength, verdicts) {
  struct case_t {
    std::string password;
    bool strong;
  };
  const case_t cases[] = {
      {"abcdefgh", false},         // rated 2.625
      {"Zq9!xR2", false},          // seven bytes, however varied
      {"azazazazazazazaz", true},  // rated 23.4375
      {"\x41\xC3\x41\xC3\x41\xC3\x41\xC3", true},
      {"Kx7#pQ2!vL9@", true},
      {"qwertyuiop", false},  // a common word...
      {"QWERTYuiop", false},  // ...in any case
  };
  // The list the program ships, as it reads it beside itself.
  const common_passwords_t common =
      common_passwords_t::read(KORVANE_RESOURCES_DIR "/security/common_passwords.txt");
  for (const case_t& c : cases) {
    double score = -5;
    EXPECT_EQ(check_password_strength(c.password.c_str(), common, &score), c.strong) << c.password;
    if (c.strong) {
      EXPECT_DOUBLE_EQ(score, password_rating(c.password.c_str())) << c.password;
    } else {
      EXPECT_EQ(score, 0.0) << c.password;
    }
    EXPECT_EQ(check_password_strength(c.password.c_str(), common), c.strong) << c.password;
  }
  // The word list refuses what the rating alone would pass.
  EXPECT_GT(password_rating("qwertyuiop"), 20.0);
  EXPECT_TRUE(check_password_strength("qwertyuiop", common_passwords_t()));
  // Every word the shipped list names is refused, whatever its case.
  EXPECT_EQ(common.size(), 48u);
  for (const char* word : {"password", "P@ssw0rd", "administrator", "MONKEY123", "1q2w3e4r"})
    EXPECT_TRUE(common.contains(word)) << word;
  EXPECT_FALSE(common.contains("Kx7#pQ2!vL9@"));
}

TEST(password_strength, common_list_lines) {
  const common_passwords_t list("# a comment\n\n  Sunshine \r\nqwerty123\n#notaword\nsunshine\n" +
                                std::string(common_passwords_t::max_word_bytes + 1, 'x') +
                                "\nlast");
  EXPECT_EQ(list.size(), 3u);
  for (const char* word : {"sunshine", "QWERTY123", "last"}) EXPECT_TRUE(list.contains(word));
  for (const char* word : {"# a comment", "#notaword", ""}) EXPECT_FALSE(list.contains(word));
  // A file that is not there gives an empty list.
  EXPECT_EQ(common_passwords_t::read("/nonexistent/common_passwords.txt").size(), 0u);
}

class profile_passwords_test : public test::security_store_test {};

TEST_F(profile_passwords_test, set_check_and_remove) {
  permission_profiles_t profiles(&store_);
  ASSERT_TRUE(profiles.set_password("_default", "Correct-Horse-9"));
  const std::string pwd = read("tq.security.permission_profiles._default.pwd");
  const std::string salt = read("tq.security.permission_profiles._default.salt");
  EXPECT_EQ(pwd.size(), 64u);
  EXPECT_EQ(salt.size(), 32u);
  EXPECT_TRUE(profiles.is_password_in_use("Correct-Horse-9"));
  EXPECT_FALSE(profiles.is_password_in_use("Correct-Horse-8"));
  EXPECT_TRUE(profiles.has_any_password());

  ASSERT_TRUE(profiles.set_password("_default", "Correct-Horse-9"));
  EXPECT_NE(read("tq.security.permission_profiles._default.pwd"), pwd);
  EXPECT_NE(read("tq.security.permission_profiles._default.salt"), salt);

  // Another profile may not take the same password.
  EXPECT_FALSE(profiles.set_password("_full_access", "Correct-Horse-9"));
  EXPECT_FALSE(profiles.load_profile("_full_access").has_password());
  // Nor may a profile that does not exist.
  EXPECT_FALSE(profiles.set_password("nobody", "Other-Horse-1"));

  ASSERT_TRUE(profiles.set_password("_default", ""));
  EXPECT_EQ(at(config::config_location_system, "tq.security.permission_profiles._default.pwd"),
            "(missing)");
  EXPECT_FALSE(profiles.load_profile("_default").has_password());
  EXPECT_FALSE(profiles.has_any_password());
  EXPECT_FALSE(profiles.is_password_in_use("Correct-Horse-9"));
  EXPECT_EQ(file("system.conf").find("Correct"), std::string::npos);
}

TEST_F(profile_passwords_test, unattended_access_keeps_a_copy_for_the_service) {
  permission_profiles_t profiles(&store_);
  ASSERT_TRUE(profiles.set_password("_unattended_access", "Far-Away-Access-3"));
  EXPECT_EQ(
      at(config::config_location_service, "tq.tqnet.pwd_hash"),
      at(config::config_location_system, "tq.security.permission_profiles._unattended_access.pwd"));
  EXPECT_EQ(at(config::config_location_service, "tq.tqnet.pwd_salt"),
            at(config::config_location_system,
               "tq.security.permission_profiles._unattended_access.salt"));

  const blob_list_t salts = profiles.password_salts();
  const blob_list_t hashes = profiles.password_hashes();
  ASSERT_EQ(salts.size(), 1u);
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_EQ(str(hashes[0].to_hex()), read("tq.tqnet.pwd_hash"));
  EXPECT_TRUE(digests_equal(password_digest("Far-Away-Access-3", salts[0]), hashes[0]));

  permission_profile_t found;
  base::string_t name;
  EXPECT_TRUE(profiles.find_by_password_hash(read("tq.tqnet.pwd_hash").c_str(), found, name));
  EXPECT_EQ(str(name), "_unattended_access");
  EXPECT_TRUE(found.has_password());
  // An empty hash would otherwise match every profile without a password.
  EXPECT_FALSE(profiles.find_by_password_hash("", found, name));
  EXPECT_FALSE(profiles.find_by_password_hash(std::string(64, 'a').c_str(), found, name));

  ASSERT_TRUE(profiles.set_password("_unattended_access", ""));
  EXPECT_EQ(read("tq.tqnet.pwd_hash"), "");
  EXPECT_TRUE(profiles.password_hashes().empty());
}

TEST_F(profile_passwords_test, disabled_profiles_and_the_feature_switch) {
  permission_profiles_t profiles(&store_);
  const std::string id = str(profiles.create_profile("Night shift"));
  ASSERT_TRUE(profiles.set_password("Night shift", "Sleepy-Owl-77"));
  system(("tq.security.permission_profiles." + id + ".enabled").c_str(), "0");
  EXPECT_TRUE(profiles.is_password_in_use("Sleepy-Owl-77"));
  EXPECT_TRUE(profiles.password_salts().empty());
  EXPECT_FALSE(profiles.has_any_password());

  system(("tq.security.permission_profiles." + id + ".enabled").c_str(), "1");
  EXPECT_EQ(profiles.password_salts().size(), 1u);
  system("tq.features.unattended", "false");
  EXPECT_TRUE(profiles.password_salts().empty());
  EXPECT_TRUE(profiles.password_hashes().empty());

  // A detached manager answers the same from its snapshot.
  system("tq.features.unattended", "true");
  profiles.detach();
  EXPECT_TRUE(profiles.is_password_in_use("Sleepy-Owl-77"));
  EXPECT_EQ(profiles.password_hashes().size(), 1u);
  EXPECT_TRUE(profiles.has_any_password());
}

TEST_F(profile_passwords_test, a_policy_hash_is_a_forced_password) {
  EXPECT_FALSE(has_forced_profile_password(store_));
  system("tq.security.permission_profiles._full_access.salt", "00112233445566778899aabbccddeeff");
  EXPECT_FALSE(has_forced_profile_password(store_));
  policy("tq.security.permission_profiles._full_access.pwd", std::string(64, 'e').c_str());
  EXPECT_TRUE(has_forced_profile_password(store_));
  permission_profiles_t profiles(&store_);
  profiles.detach();
  EXPECT_TRUE(profiles.has_forced_password());
}

TEST_F(profile_passwords_test, token_salt_is_renewed) {
  reset_token_salt(store_);
  const std::string first = at(config::config_location_service, "tq.tqnet.token_salt");
  EXPECT_EQ(first.size(), 32u);
  reset_token_salt(store_);
  EXPECT_NE(at(config::config_location_service, "tq.tqnet.token_salt"), first);
}

}  // namespace
}  // namespace app
