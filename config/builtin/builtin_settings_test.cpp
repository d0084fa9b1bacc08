#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "base/strings/key_prefix.h"
#include "config/builtin/builtin_defaults.h"
#include "config/builtin/builtin_lists.h"
#include "config/builtin/builtin_overrides.h"
#include "config/store/config_provider.h"
#include "config/store/config_test_util.h"
#include "config/store/file_layer.h"
#include "config/store/key_check.h"
#include "config/store/managed_layer.h"
#include "config/store/text_layer.h"

namespace {

using config_test::str;
using config_test::text;
using table_t = std::map<std::string, std::string>;

const char* const k_permissions[] = {"audio",
                                     "input",
                                     "clipboard",
                                     "clipboard_files",
                                     "block_input",
                                     "sas",
                                     "restart",
                                     "file_manager",
                                     "lock_desk",
                                     "sysinfo",
                                     "whiteboard",
                                     "tcp_tunnel",
                                     "vpn",
                                     "user_pointer",
                                     "privacy_feature",
                                     "record_session",
                                     "modify_forbidden_windows"};
const char* const k_profiles[] = {
    "profile1", "profile2",     "profile3",        "profile4",          "profile5",
    "profile6", "profile7",     "profile8",        "profile9",          "profile10",
    "_default", "_full_access", "_screen_sharing", "_unattended_access"};
const std::string k_pp = "tq.security.permission_profiles.";

table_t parsed(const config::builtin_text_t& t) {
  config::config_text_layer_t layer(t.resource());
  config::config_table_t table;
  return config_test::as_map(layer.entries(table));
}

std::set<std::string> listed(const config::builtin_text_t& t) {
  config::config_key_set_t keys;
  config::config_add_listed_keys(t.resource(), keys);
  std::set<std::string> out;
  for (const auto& entry : keys) out.insert(str(entry.key));
  return out;
}

// The number of non-empty, non-comment lines.
size_t line_count(const config::builtin_text_t& t) {
  size_t lines = 0;
  const std::string all(t.data(), t.size());
  size_t begin = 0;
  while (begin < all.size()) {
    size_t end = all.find('\n', begin);
    if (end == std::string::npos) end = all.size();
    if (end > begin && all[begin] != '#') ++lines;
    begin = end + 1;
  }
  return lines;
}

TEST(builtin_settings_test, tables_are_complete) {
  EXPECT_EQ(parsed(config::config_builtin_defaults()).size(), 529u);
  EXPECT_EQ(line_count(config::config_builtin_defaults()), 529u);
  EXPECT_EQ(parsed(config::config_application_defaults()),
            (table_t{{"tq.security.interactive_access", "0"}, {"tq.image.viewmode", "2"}}));
  // One line stands twice in the overrides.
  EXPECT_EQ(line_count(config::config_builtin_overrides()), 92u);
  EXPECT_EQ(parsed(config::config_builtin_overrides()).size(), 91u);
  EXPECT_EQ(listed(config::config_hidden_keys()).size(), 83u);
  EXPECT_EQ(line_count(config::config_hidden_keys()), 83u);
  EXPECT_EQ(listed(config::config_managed_keys()).size(), 662u);
  EXPECT_EQ(line_count(config::config_managed_keys()), 662u);
}

TEST(builtin_settings_test, every_key_is_a_valid_key) {
  for (const table_t& table :
       {parsed(config::config_builtin_defaults()), parsed(config::config_application_defaults()),
        parsed(config::config_builtin_overrides())}) {
    for (const auto& [key, value] : table)
      EXPECT_TRUE(config::config_key_is_valid(text(key), "tq")) << key;
  }
  for (const std::set<std::string>& keys :
       {listed(config::config_hidden_keys()), listed(config::config_managed_keys())}) {
    for (const std::string& key : keys)
      EXPECT_TRUE(config::config_key_is_valid(text(key), "tq")) << key;
  }
}

TEST(builtin_settings_test, sample_defaults) {
  const table_t d = parsed(config::config_builtin_defaults());
  const table_t expected = {
      {"tq.image.target_fps", "60"},
      {"tq.discovery.multicast_port", "50001"},
      {"tq.discovery.multicast_ip", "239.255.102.18"},
      {"tq.ui.lang", ""},
      {"tq.ui.window_title", "Korvane"},
      {"tq.ui.theme", "-1"},
      {"tq.ui.id_group.color", "#fb4137"},
      {"tq.privacy.wallpaper.color", "#000000FF"},
      {"tq.privacy.screen_frame.color.watched", "#EF443B80"},
      {"tq.security.interactive_access", "1"},
      {"tq.security.update_check_interval", "32400"},
      {"tq.security.update_channel", "main"},
      {"tq.tqnet.conn_methods",
       "connect:443;connect:80;socks:443;direct:443;direct:80;direct:6568"},
      {"tq.tqnet.cli_ciphers", "DEFAULT:!RC4"},
      {"tq.tqnet.relay.fatal_result", "0.0"},
      {"tq.vpn.start_ip", "2886860800"},
      {"tq.vpn.default_netmask", "4294967292"},
      {"tq.vpn.client_ip", "167772161"},
      {"tq.vpn.server_ip", "167772162"},
      {"tq.session_queue.view.settings", "aocesA"},
      {"tq.custom_client_id", ""},
      {"tq.ui.busy_indicator.tq", "1"},
      {"tq.features.hub", "true"},
      {"tq.trace.level", "0"},
      // A relay may not have a password sent in clear unless the user allows it.
      {"tq.account.clear_password", "false"},
  };
  for (const auto& [key, value] : expected) {
    ASSERT_EQ(d.count(key), 1u) << key;
    EXPECT_EQ(d.at(key), value) << key;
  }
}

TEST(builtin_settings_test, secrets_are_settings_with_empty_defaults) {
  const table_t d = parsed(config::config_builtin_defaults());
  for (const char* key :
       {"tq.tqnet.pkey", "tq.tqnet.pwd_hash", "tq.tqnet.pwd_salt", "tq.tqnet.two_factor_key",
        "tq.tqnet.token_salt", "tq.tqnet.auth_tokens", "tq.tqnet.proxy.pass",
        "tq.tqnet.proxy.pass_plain", "tq.security.permission_profiles._default.pwd",
        "tq.security.permission_profiles._unattended_access.salt"}) {
    ASSERT_EQ(d.count(key), 1u) << key;
    EXPECT_EQ(d.at(key), "") << key;
  }
}

TEST(builtin_settings_test, permission_groups_cover_every_name) {
  const table_t d = parsed(config::config_builtin_defaults());
  const table_t o = parsed(config::config_builtin_overrides());
  const std::set<std::string> managed = listed(config::config_managed_keys());
  for (const char* x : k_permissions) {
    const std::string name = x;
    const bool all_but_last = name != "modify_forbidden_windows";
    EXPECT_EQ(d.at(k_pp + "permissions." + name), "0") << name;
    EXPECT_EQ(d.at(k_pp + "changeable_in_accept_window." + name), "1") << name;
    EXPECT_EQ(d.at(k_pp + "_default.changeable_in_accept_window." + name), "1") << name;
    EXPECT_EQ(o.at(k_pp + "_full_access.permissions." + name), all_but_last ? "1" : "0") << name;
    EXPECT_EQ(o.at(k_pp + "_screen_sharing.permissions." + name), "0") << name;
    EXPECT_EQ(o.at(k_pp + "_full_access.changeable_in_accept_window." + name), "1") << name;
    EXPECT_EQ(managed.count(k_pp + "permissions." + name), all_but_last ? 1u : 0u) << name;
    for (const char* p : k_profiles) {
      EXPECT_EQ(managed.count(k_pp + p + ".permissions." + name), all_but_last ? 1u : 0u);
      EXPECT_EQ(managed.count(k_pp + p + ".changeable_in_accept_window." + name),
                all_but_last ? 1u : 0u);
    }
  }
  const std::set<std::string> hidden = listed(config::config_hidden_keys());
  for (const char* p : k_profiles) {
    EXPECT_EQ(hidden.count(k_pp + p + ".pwd"), 1u) << p;
    EXPECT_EQ(hidden.count(k_pp + p + ".salt"), 1u) << p;
    EXPECT_EQ(managed.count(k_pp + "define." + p), 1u) << p;
  }
}

TEST(builtin_settings_test, hidden_and_managed_lists_share_two_keys) {
  const std::set<std::string> hidden = listed(config::config_hidden_keys());
  std::set<std::string> shared;
  for (const std::string& key : listed(config::config_managed_keys())) {
    if (hidden.count(key)) shared.insert(key);
  }
  EXPECT_EQ(shared, (std::set<std::string>{"tq.tqnet.register.add_to_namespace",
                                           "tq.tqnet.register.roster_tags"}));
}

TEST(builtin_settings_test, custom_prefix_renames_every_key) {
  base::set_key_prefix("xy");
  const table_t d = parsed(config::config_builtin_defaults());
  const std::set<std::string> hidden = listed(config::config_hidden_keys());
  base::set_key_prefix(nullptr);
  EXPECT_EQ(d.size(), 529u);
  for (const auto& [key, value] : d) EXPECT_EQ(key.substr(0, 3), "xy.") << key;
  EXPECT_EQ(d.at("xy.image.target_fps"), "60");
  // Only the leading segment changes.
  EXPECT_EQ(d.at("xy.ui.busy_indicator.tq"), "1");
  EXPECT_EQ(hidden.size(), 83u);
  EXPECT_EQ(hidden.count("xy.tqnet.pwd_hash"), 1u);
}

// The provider as the configuration host lays it out, with "user.conf".
class builtin_provider_test : public ::testing::Test {
 protected:
  void build(bool from_applications) {
    provider_ = std::make_unique<config::config_provider_t>();
    config::config_batch_t batch(*provider_);
    provider_->add_layer(1, std::make_unique<config::config_text_layer_t>(
                                config::config_builtin_defaults().resource()));
    if (from_applications) {
      provider_->add_layer(2, std::make_unique<config::config_text_layer_t>(
                                  config::config_application_defaults().resource()));
    }
    provider_->add_layer(7,
                         std::make_unique<config::config_file_layer_t>(text(user_conf()), false));
    provider_->add_layer(12, std::make_unique<config::config_text_layer_t>(
                                 config::config_builtin_overrides().resource()));
  }
  std::string user_conf() const { return dir_ / "user.conf"; }
  std::string read(const char* key, bool* forced = nullptr) {
    base::string_t value("<missing>");
    provider_->get(key, value, forced);
    return str(value);
  }
  std::string profile(const char* scope, const char* name, bool* forced = nullptr) {
    base::string_t value("<missing>");
    provider_->get_scoped("tq.security.permission_profiles", scope, name, value, forced);
    return str(value);
  }
  void TearDown() override {
    provider_.reset();
    config_test::forget_file_mutex(user_conf());
  }

  config_test::temp_dir_t dir_;
  std::unique_ptr<config::config_provider_t> provider_;
};

TEST_F(builtin_provider_test, defaults_with_no_files) {
  build(false);
  bool forced = true;
  EXPECT_EQ(read("tq.image.target_fps", &forced), "60");
  EXPECT_FALSE(forced);
  EXPECT_EQ(read("tq.discovery.multicast_port"), "50001");
  EXPECT_EQ(read("tq.ui.lang"), "");
  EXPECT_EQ(read("tq.security.interactive_access"), "1");
  EXPECT_EQ(read("tq.image.viewmode"), "1");
}

TEST_F(builtin_provider_test, applications_defaults_yield_to_files) {
  build(true);
  EXPECT_EQ(read("tq.security.interactive_access"), "0");
  EXPECT_EQ(read("tq.image.viewmode"), "2");
  EXPECT_TRUE(provider_->set(7, "tq.security.interactive_access", "1"));
  EXPECT_EQ(read("tq.security.interactive_access"), "1");
}

TEST_F(builtin_provider_test, overrides_win_over_user_conf) {
  build(false);
  for (const char* key : {"tq.features.hub", "tq.features.screen_recording"}) {
    EXPECT_TRUE(provider_->set(7, key, "true")) << key;
    bool forced = false;
    EXPECT_EQ(read(key, &forced), "false") << key;
    EXPECT_TRUE(forced) << key;
  }
  EXPECT_NE(config_test::read_text(user_conf()).find("tq.features.hub=true\n"), std::string::npos);
}

TEST_F(builtin_provider_test, profile_permissions) {
  build(false);
  bool forced = false;
  EXPECT_EQ(profile("_full_access", "permissions.audio", &forced), "1");
  EXPECT_TRUE(forced);
  EXPECT_EQ(profile("_screen_sharing", "permissions.audio", &forced), "0");
  EXPECT_TRUE(forced);
  EXPECT_EQ(profile("profile1", "permissions.audio", &forced), "0");
  EXPECT_FALSE(forced);
  EXPECT_EQ(profile("_full_access", "permissions.modify_forbidden_windows"), "0");
  // A user profile follows the shared value until it has its own.
  EXPECT_TRUE(provider_->set(7, "tq.security.permission_profiles.permissions.audio", "1"));
  EXPECT_EQ(profile("profile1", "permissions.audio"), "1");
  EXPECT_EQ(profile("_screen_sharing", "permissions.audio"), "0");
}

}  // namespace
