// The account store over a configuration: what it writes at the user's
// location, how it follows changes and tells its listener, and the relay
// type that hides the record.

#include "account/info_store.h"

#include <gtest/gtest.h>

#include <string>

#include <fstream>
#include <sstream>
#include "account/info_text.h"

#include "config/store/config_provider.h"
#include "config/store/config_test_util.h"
#include "config/store/file_layer.h"

namespace app {
namespace {

struct counting_listener_t final : account_info_store_listener_t {
  void on_account_info_changed() override { ++info; }
  void on_auth_methods_changed() override { ++methods; }
  void on_oauth_providers_changed() override { ++providers; }
  int info = 0;
  int methods = 0;
  int providers = 0;
};

class account_info_store_test : public ::testing::Test {
 protected:
  void SetUp() override {
    provider_.add_layer(7, std::make_unique<config_test::memory_layer_t>());
    provider_.add_layer(8, std::make_unique<config_test::memory_layer_t>());
  }
  std::string stored(const char* key, int location = 7) {
    base::string_t value;
    provider_.get_at(location, key, value);
    return value.c_str();
  }
  config::config_provider_t provider_;
};

TEST_F(account_info_store_test, a_written_record_reaches_every_store_and_its_listener) {
  counting_listener_t heard;
  base::auto_acquire_t<account_info_store_t> store(new account_info_store_t(&provider_, &heard));
  base::auto_acquire_t<account_info_store_t> other(new account_info_store_t(&provider_, nullptr));
  EXPECT_EQ(store->get_account_info().state, 0u);

  account::account_info_t info;
  info.state = 1;
  info.account_name = "ann@example.org";
  const std::uint8_t token[] = {0xde, 0xad};
  info.token = base::auto_blob_t(token, 2);
  store->set_account_info(info);
  // Hex of the record text and its zero byte, at the user's location only.
  EXPECT_EQ(stored(account_info_store_t::info_key),
            account::stored_text_bytes(account::account_info_text(info)).to_hex().c_str());
  EXPECT_EQ(stored(account_info_store_t::info_key, 8), "");
  EXPECT_EQ(heard.info, 1);
  EXPECT_EQ(std::string(other->get_account_info().account_name.c_str()), "ann@example.org");
  EXPECT_EQ(std::string(store->get_account_info().token.to_hex().c_str()), "dead");
  // The same text again is no change.
  store->set_account_info(info);
  EXPECT_EQ(heard.info, 1);

  store->set_auth_methods({1, 21});
  store->set_oauth_providers({"google"});
  EXPECT_EQ(heard.methods, 1);
  EXPECT_EQ(heard.providers, 1);
  EXPECT_EQ(other->get_auth_methods(), (account::auth_methods_t{1, 21}));
  ASSERT_EQ(other->get_oauth_providers().size(), 1u);

  // A store made later reads what is there.
  base::auto_acquire_t<account_info_store_t> late(new account_info_store_t(&provider_, nullptr));
  EXPECT_EQ(late->get_account_info().state, 1u);
  EXPECT_EQ(late->get_auth_methods().size(), 2u);

  // Relay type 1 hides the record, which stays stored.
  ASSERT_TRUE(provider_.set(8, "tq.tqnet.relay.type", "1"));
  EXPECT_EQ(late->get_account_info().state, 0u);
  EXPECT_FALSE(late->get_account_info().token.is_valid());
  ASSERT_TRUE(provider_.set(8, "tq.tqnet.relay.type", "0"));
  EXPECT_EQ(late->get_account_info().state, 1u);
}

TEST_F(account_info_store_test, unreadable_values_keep_the_record_and_still_tell_the_listener) {
  counting_listener_t heard;
  base::auto_acquire_t<account_info_store_t> store(new account_info_store_t(&provider_, &heard));
  account::account_info_t info;
  info.state = 1;
  info.flags = 5;
  store->set_account_info(info);
  ASSERT_EQ(heard.info, 1);
  // State 300 does not read: the record stays, the listener hears of it.
  ASSERT_TRUE(provider_.set(7, account_info_store_t::info_key,
                            account::stored_text_bytes("300,1").to_hex()));
  EXPECT_EQ(heard.info, 2);
  EXPECT_EQ(store->get_account_info().flags, 5u);
  // An empty value is no record either.
  ASSERT_TRUE(provider_.set(7, account_info_store_t::info_key, ""));
  EXPECT_EQ(store->get_account_info().state, 1u);
  // Methods up to the first bad piece.
  ASSERT_TRUE(provider_.set(7, account_info_store_t::methods_key,
                            account::stored_text_bytes("1,300,2").to_hex()));
  EXPECT_EQ(store->get_auth_methods(), (account::auth_methods_t{1}));
}

TEST(account_info_store_file, the_record_goes_into_an_owner_only_user_conf) {
  config_test::temp_dir_t dir;
  const std::string path = dir / "user.conf";
  {
    config::config_provider_t provider;
    auto layer = std::make_unique<config::config_file_layer_t>(path.c_str(), false);
    config::config_changed_keys_t changed;
    config::config_presence_t presence;
    ASSERT_TRUE(layer->load(changed, presence));
    provider.add_layer(7, std::move(layer));
    base::auto_acquire_t<account_info_store_t> store(new account_info_store_t(&provider, nullptr));
    account::account_info_t info;
    info.state = 1;
    const std::uint8_t token[] = {0x5e, 0xc2};
    info.token = base::auto_blob_t(token, 2);
    store->set_account_info(info);
    EXPECT_EQ(store->get_account_info().state, 1u);
  }
  EXPECT_EQ(config_test::mode_of(path), 0600u);
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  EXPECT_NE(text.str().find(account_info_store_t::info_key), std::string::npos) << text.str();
  config_test::forget_file_mutex(path);
}

}  // namespace
}  // namespace app
