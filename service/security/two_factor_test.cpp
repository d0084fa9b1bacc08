#include "service/security/two_factor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "service/security/security_test_util.h"

namespace app {
namespace {

using test::str;

constexpr uint64_t k_second = 1000000;

// The SHA-1 key of RFC 6238's test vectors.
base::auto_blob_t rfc_key() { return base::auto_blob_t("12345678901234567890", 20); }

std::vector<std::string> strs(const two_factor_codes_t& codes) {
  std::vector<std::string> out;
  for (const base::string_t& code : codes) out.push_back(str(code));
  return out;
}

TEST(two_factor_codes, rfc_6238_vectors_for_every_step) {
  struct case_t {
    uint64_t seconds;
    const char* code;  // the last six digits of the RFC's eight
  };
  const case_t cases[] = {
      {59, "287082"},         {1111111109, "081804"},
      {1111111111, "050471"}, {1234567890, "005924"},  // leading zeros stay
      {2000000000, "279037"}, {20000000000, "353130"},
  };
  for (const case_t& c : cases) {
    const auto codes = strs(two_factor_codes(rfc_key(), c.seconds * k_second));
    ASSERT_EQ(codes.size(), 3u) << c.seconds;
    EXPECT_EQ(codes[1], c.code) << c.seconds;
    // The neighbours are the codes of the steps before and after.
    const auto before = strs(two_factor_codes(rfc_key(), (c.seconds - 30) * k_second));
    EXPECT_EQ(codes[0], c.seconds - 30 < 30 ? before[0] : before[1]) << c.seconds;
    EXPECT_EQ(codes[2], strs(two_factor_codes(rfc_key(), (c.seconds + 30) * k_second))[1]);
    for (const std::string& code : codes) EXPECT_EQ(code.size(), 6u);
  }
  // 1111111109 and 1111111111 lie in neighbouring steps.
  EXPECT_EQ(strs(two_factor_codes(rfc_key(), 1111111109 * k_second))[2], "050471");
  EXPECT_EQ(strs(two_factor_codes(rfc_key(), 1111111111 * k_second))[0], "081804");
}

TEST(two_factor_codes, edges_of_time_and_key) {
  // 59 s: steps 0, 1, 2; 60 s: steps 1, 2, 3.
  const auto at_59 = strs(two_factor_codes(rfc_key(), 59 * k_second));
  const auto at_60 = strs(two_factor_codes(rfc_key(), 60 * k_second));
  EXPECT_EQ(at_59[1], at_60[0]);
  EXPECT_EQ(at_59[2], at_60[1]);
  // Below 30 s there is no previous step to wrap around to.
  const auto early = strs(two_factor_codes(rfc_key(), 10 * k_second));
  ASSERT_EQ(early.size(), 2u);
  EXPECT_EQ(early[0], at_59[0]);
  EXPECT_EQ(strs(two_factor_codes(rfc_key(), UINT64_MAX)).size(), 2u);
  EXPECT_TRUE(two_factor_codes(rfc_key(), 0).empty());
  EXPECT_TRUE(two_factor_codes(base::auto_blob_t(), 59 * k_second).empty());
  EXPECT_EQ(new_two_factor_key().size(), two_factor_key_size);
  EXPECT_NE(new_two_factor_key(), new_two_factor_key());
}

class two_factor_test : public test::security_store_test {
 protected:
  config::config_file_layer_t& service_file() {
    return dynamic_cast<config::config_file_layer_t&>(
        *store_.find_layer(config::config_location_service));
  }
  // The key's text among the secrets of the service settings file.
  std::string stored_key() {
    base::string_t text;
    if (!service_file().read_secret(key_name, text, ::geteuid())) return "(missing)";
    return str(text);
  }
  void plant_key(const char* text) { ASSERT_TRUE(service_file().write_secret(key_name, text)); }

  static constexpr const char* key_name = "tq.tqnet.two_factor_key";
};

TEST_F(two_factor_test, the_key_is_stored_as_30_hex_digits) {
  EXPECT_FALSE(is_two_factor_enabled(&store_));
  EXPECT_TRUE(current_two_factor_codes(&store_, 59 * k_second).empty());
  const base::auto_blob_t key = new_two_factor_key();
  ASSERT_TRUE(set_two_factor_key(&store_, key));
  const std::string stored = stored_key();
  EXPECT_EQ(stored, str(key.to_hex()));
  // A secret like the private key: in the file, never in the store, and no
  // setting through the store writes it.
  EXPECT_EQ(read("tq.tqnet.two_factor_key"), "");
  EXPECT_EQ(at(config::config_location_service, "tq.tqnet.two_factor_key"), "(missing)");
  EXPECT_FALSE(store_.set(config::config_location_service, config_test::text(key_name),
                          config_test::text("000102030405060708090a0b0c0d0e")));
  EXPECT_EQ(stored_key(), stored);
  EXPECT_EQ(stored.size(), 30u);
  EXPECT_TRUE(is_two_factor_enabled(&store_));
  EXPECT_EQ(read_two_factor_key(&store_), key);
  EXPECT_EQ(strs(current_two_factor_codes(&store_, 90 * k_second)),
            strs(two_factor_codes(key, 90 * k_second)));
  EXPECT_EQ(file("service.conf").find(str(key.to_hex())) != std::string::npos, true);

  EXPECT_FALSE(set_two_factor_key(&store_, base::auto_blob_t("0123456789abcdef", 16)));
  EXPECT_FALSE(set_two_factor_key(nullptr, key));
  EXPECT_EQ(read_two_factor_key(&store_), key);

  // A 16-byte key, however it got there, gives no codes.
  plant_key("000102030405060708090a0b0c0d0e0f");
  EXPECT_TRUE(current_two_factor_codes(&store_, 90 * k_second).empty());
  EXPECT_FALSE(read_two_factor_key(&store_).is_valid());

  // With the feature off nothing can be changed and no key is read.
  ASSERT_TRUE(set_two_factor_key(&store_, key));
  system("tq.features.two_factor_auth", "false");
  EXPECT_FALSE(set_two_factor_key(&store_, base::auto_blob_t()));
  EXPECT_EQ(stored_key(), stored);
  EXPECT_FALSE(is_two_factor_enabled(&store_));
  EXPECT_FALSE(read_two_factor_key(&store_).is_valid());
  system("tq.features.two_factor_auth", "maybe");
  EXPECT_FALSE(is_two_factor_enabled(&store_));

  system("tq.features.two_factor_auth", "true");
  EXPECT_TRUE(set_two_factor_key(&store_, base::auto_blob_t()));
  EXPECT_EQ(stored_key(), "");
  EXPECT_FALSE(is_two_factor_enabled(&store_));
}

TEST_F(two_factor_test, the_older_base32_key_is_migrated_once) {
  struct case_t {
    const char* older;
    bool migrated;
  };
  const case_t cases[] = {
      {"AEBAGBAFAYDQQCIKBMGA2DQP", true},           // 15 bytes
      {"AEBAGBAFAYDQQCIKBMGA2DQPCAIREEYU", false},  // 20 bytes: kept
      {"not base32!", false},
  };
  for (const case_t& c : cases) {
    plant_key("");
    set(config::config_location_service, "tq.tqnet.two_factor_auth_key", c.older);
    migrate_two_factor_key(&store_);
    if (c.migrated) {
      EXPECT_EQ(stored_key(), "0102030405060708090a0b0c0d0e0f");
      EXPECT_EQ(read("tq.tqnet.two_factor_auth_key"), "(missing)");
    } else {
      EXPECT_EQ(stored_key(), "") << c.older;
      EXPECT_EQ(read("tq.tqnet.two_factor_auth_key"), c.older);
    }
  }
  migrate_two_factor_key(nullptr);
}

TEST_F(two_factor_test, an_accepted_code_is_not_accepted_again) {
  const base::auto_blob_t key = new_two_factor_key();
  ASSERT_TRUE(set_two_factor_key(&store_, key));
  const uint64_t now = 1700000000 * k_second;
  const auto codes = strs(two_factor_codes(key, now));
  two_factor_verifier_t verifier;
  EXPECT_FALSE(verifier.accept(&store_, "000000x", now));
  EXPECT_TRUE(verifier.accept(&store_, codes[1].c_str(), now));
  EXPECT_FALSE(verifier.accept(&store_, codes[1].c_str(), now));
  EXPECT_FALSE(verifier.accept(&store_, codes[1].c_str(), now + 20 * k_second));
  // An older step's code after a newer one was used is a replay as well.
  EXPECT_FALSE(verifier.accept(&store_, codes[0].c_str(), now));
  EXPECT_TRUE(verifier.accept(&store_, codes[2].c_str(), now));
  // Another key keeps its own record.
  const base::auto_blob_t other = new_two_factor_key();
  EXPECT_TRUE(verifier.accept(other, two_factor_codes(other, now)[1], now));
  EXPECT_FALSE(verifier.accept(base::auto_blob_t(), codes[1].c_str(), now));
}

TEST(two_factor_verifier, one_code_offered_by_many_threads_is_accepted_once) {
  const base::auto_blob_t key = new_two_factor_key();
  const uint64_t now = 1700000000 * k_second;
  const base::string_t code = two_factor_codes(key, now)[1];
  two_factor_verifier_t verifier;
  std::atomic<int> accepted{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      if (verifier.accept(key, code, now)) ++accepted;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(accepted.load(), 1);
}

}  // namespace
}  // namespace app
