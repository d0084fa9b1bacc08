#include "service/security/permission_profiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error/exception.h"
#include "service/security/security_test_util.h"

namespace app {
namespace {

using test::str;

std::vector<std::string> strs(const profile_id_list_t& list) {
  std::vector<std::string> out;
  for (const base::string_t& text : list) out.push_back(str(text));
  return out;
}

// Records every key the manager asks the store for.
class recording_store_t : public config::config_provider_t {
 public:
  bool lookup(const base::string_t& key, const base::string_t& fallback, base::string_t& value,
              const config::config_layer_t* below, int32_t location, bool* forced,
              int32_t* found_location) override {
    asked.push_back(str(key));
    if (!fallback.empty()) asked.push_back(str(fallback));
    return config_provider_t::lookup(key, fallback, value, below, location, forced, found_location);
  }
  config::config_pair_list_t list_keys(const base::string_t& prefix) override {
    asked.push_back(str(prefix));
    return config_provider_t::list_keys(prefix);
  }
  std::vector<std::string> asked;
};

class permission_profiles_test : public test::security_store_test {
 protected:
  void define(const char* id, const char* name) {
    system((std::string("tq.security.permission_profiles.define.") + id).c_str(), name);
  }
  void field(const char* id, const char* name, const char* value) {
    system((std::string("tq.security.permission_profiles.") + id + "." + name).c_str(), value);
  }
};

TEST_F(permission_profiles_test, built_ins_come_first_then_policy_then_own_profiles_by_name) {
  policy("tq.security.permission_profiles.define.P1", "zeta");
  define("A1", "alpha");
  define("B1", "Beta");
  permission_profiles_t profiles(&store_);
  EXPECT_EQ(strs(profiles.enumerate(true, false, true)),
            (std::vector<std::string>{"_default", "_screen_sharing", "_full_access",
                                      "_unattended_access", "P1", "B1", "A1"}));
  EXPECT_EQ(strs(profiles.display_names(true, false)),
            (std::vector<std::string>{"_default", "_screen_sharing", "_full_access",
                                      "_unattended_access", "zeta", "Beta", "alpha"}));
  profiles.set_hide_screen_sharing(true);
  EXPECT_EQ(strs(profiles.display_names(true, false)).size(), 6u);

  EXPECT_EQ(profiles.policy_profile_count(), 1u);
  EXPECT_EQ(profiles.custom_profile_count(), 2u);
  EXPECT_EQ(strs(profiles.deletable_profile_names()), (std::vector<std::string>{"Beta", "alpha"}));
  EXPECT_EQ(str(profiles.id_of("Beta")), "B1");
  EXPECT_EQ(str(profiles.name_of("P1")), "zeta");
  EXPECT_EQ(str(profiles.id_of("nobody")), "");
  EXPECT_EQ(str(profiles.name_of("nothing")), "");
}

TEST_F(permission_profiles_test, removed_disabled_and_hidden_profiles_are_filtered) {
  struct case_t {
    const char* field;
    const char* value;
    bool listed_by_default;
  };
  const case_t cases[] = {
      {"removed", "1", false},   {"removed", "maybe", false}, {"removed", "0", true},
      {"removed", "f", true},    {"enabled", "0", false},     {"enabled", "maybe", false},
      {"enabled", "true", true},
  };
  int n = 0;
  for (const case_t& c : cases) {
    const std::string id = "C" + std::to_string(n);
    const std::string name = "profile " + std::to_string(n++);
    define(id.c_str(), name.c_str());
    policy(("tq.security.permission_profiles." + id + "." + c.field).c_str(), c.value);
    permission_profiles_t profiles(&store_);
    const auto listed = strs(profiles.enumerate(false, false, false));
    const bool found = std::find(listed.begin(), listed.end(), id) != listed.end();
    EXPECT_EQ(found, c.listed_by_default) << c.field << "=" << c.value;
    const auto all = strs(profiles.enumerate(true, false, true));
    EXPECT_NE(std::find(all.begin(), all.end(), id), all.end()) << c.field << "=" << c.value;
    EXPECT_EQ(str(profiles.id_of(name.c_str())), id) << c.field << "=" << c.value;
  }
  define("H1", "hidden");
  field("H1", "show_in_accept_window", "0");
  permission_profiles_t profiles(&store_);
  const auto shown = strs(profiles.enumerate(true, true, true));
  EXPECT_EQ(std::find(shown.begin(), shown.end(), "H1"), shown.end());
}

TEST_F(permission_profiles_test, a_removed_profile_does_not_exist_but_says_why) {
  define("R1", "gone");
  policy("tq.security.permission_profiles.R1.removed", "1");
  permission_profiles_t profiles(&store_);
  bool removed = false;
  EXPECT_FALSE(profiles.exists("gone", &removed));
  EXPECT_TRUE(removed);
  removed = false;
  EXPECT_FALSE(profiles.exists("never", &removed));
  EXPECT_FALSE(removed);
  EXPECT_TRUE(profiles.exists("_default"));
}

TEST_F(permission_profiles_test, built_in_profiles_read_their_layers) {
  permission_profiles_t profiles(&store_);
  const permission_profile_t full = profiles.load_profile("_full_access");
  bool forced = false;
  EXPECT_TRUE(full.is_permission_on(permission_input, &forced));
  EXPECT_TRUE(forced);
  EXPECT_FALSE(full.is_permission_on(permission_modify_forbidden_windows));
  EXPECT_TRUE(full.name_forced);

  // "_default" takes the older keys' defaults, copied into its own keys.
  const permission_profile_t fallback = profiles.load_profile("_default");
  EXPECT_TRUE(fallback.is_permission_on(permission_audio, &forced));
  EXPECT_FALSE(forced);
  EXPECT_FALSE(fallback.is_permission_on(permission_tcp_tunnel));
  EXPECT_FALSE(fallback.is_permission_on(permission_sas));
  EXPECT_TRUE(fallback.enabled_forced);
  EXPECT_TRUE(fallback.is_changeable_in_accept_window(permission_audio));

  // A policy's common value beats every profile's own.
  policy("tq.security.permission_profiles.permissions.audio", "0");
  const permission_profile_t after = profiles.load_profile("_default");
  EXPECT_FALSE(after.is_permission_on(permission_audio, &forced));
  EXPECT_TRUE(forced);

  policy("tq.security.permission_profiles._default.permissions.input", "maybe");
  EXPECT_THROW(profiles.load_profile("_default"), base::strconv_exception_t);
}

TEST_F(permission_profiles_test, assist_reads_only_common_keys_and_yields_to_a_policy) {
  policy("tq.security.permission_profiles.permissions.audio", "0");
  policy("tq.security.permission_profiles.permissions.vpn", "1");
  system("tq.security.permission_profiles.permissions.input", "0");  // not forced: ignored
  recording_store_t store;
  for (const auto& [location, layer] : store_.layers()) {
    config::config_table_t table;
    layer->entries(table);
    std::string text;
    for (const auto& entry : table) text += str(entry.key) + "=" + str(entry.value) + "\n";
    store.add_layer(location, std::make_unique<config::config_text_layer_t>(
                                  text.data(), static_cast<uint32_t>(text.size())));
  }
  permission_profiles_t profiles(&store);
  store.asked.clear();
  const permission_profile_t assist = profiles.load_profile("_assist");
  for (const std::string& key : store.asked) EXPECT_EQ(key.find("_assist"), std::string::npos);
  EXPECT_FALSE(store.asked.empty());
  EXPECT_EQ(assist.permissions[permission_audio], 0);
  EXPECT_FALSE(assist.is_changeable_in_accept_window(permission_audio));
  EXPECT_EQ(assist.permissions[permission_vpn], 1);
  EXPECT_EQ(assist.permissions[permission_input], 1);
  EXPECT_TRUE(assist.is_changeable_in_accept_window(permission_input));
  EXPECT_EQ(assist.permissions[permission_file_manager], 0);
  EXPECT_FALSE(assist.can_switch_profile());
  EXPECT_TRUE(assist.is_enabled());

  const permission_profile_t scam = profiles.load_profile("_scam_protection");
  for (int32_t value : scam.permissions) EXPECT_EQ(value, 0);
  EXPECT_TRUE(scam.can_switch_profile());
}

TEST_F(permission_profiles_test, unattended_password_comes_from_the_service_keys) {
  set(config::config_location_service, "tq.tqnet.pwd_hash", "abcd");
  set(config::config_location_service, "tq.tqnet.pwd_salt", "0102");
  system("tq.security.permission_profiles._unattended_access.pwd", "ffff");
  permission_profiles_t profiles(&store_);
  const permission_profile_t record = profiles.load_profile("_unattended_access");
  EXPECT_EQ(str(record.password_hash_text), "abcd");
  EXPECT_EQ(str(record.password_salt_text), "0102");

  // A hash without any salt setting is no password.
  config::config_provider_t bare;
  const std::string text =
      "tq.security.permission_profiles.define._unattended_access=_unattended_access\n"
      "tq.tqnet.pwd_hash=abcd\n";
  bare.add_layer(config::config_location_defaults,
                 std::make_unique<config::config_text_layer_t>(text.data(),
                                                               static_cast<uint32_t>(text.size())));
  const permission_profile_t bare_record = read_permission_profile(bare, "_unattended_access");
  EXPECT_FALSE(bare_record.has_password());
  EXPECT_FALSE(bare_record.password_hash_forced);
}

TEST_F(permission_profiles_test, previous_session_and_invitation_profiles) {
  permission_profile_t stored;
  stored.name = "whatever";
  stored.permissions[permission_audio] = 1;
  const std::string text = str(stored.to_text());
  set(config::config_location_user, "tq.security.permission_profiles.address_to_profile",
      ("123:" + text + ";77:zz").c_str());
  set(config::config_location_user, "tq.security.permission_profiles.invitation",
      ("0a0b:" + text).c_str());

  permission_profiles_t profiles(&store_);
  permission_profile_t previous = profiles.previous_session_profile(123);
  EXPECT_EQ(str(previous.name), "_previous_session");
  EXPECT_TRUE(previous.is_enabled());
  EXPECT_TRUE(previous.can_switch_profile());
  EXPECT_EQ(previous.permissions[permission_audio], 1);
  EXPECT_EQ(profiles.previous_session_profile(77).permissions[permission_audio], 0);
  EXPECT_EQ(profiles.previous_session_profile_count(), 2u);

  const blob_list_t ids = profiles.invitation_ids();
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(str(ids[0].to_hex()), "0a0b");
  permission_profile_t invited;
  EXPECT_TRUE(profiles.invitation_profile(ids[0], invited));
  EXPECT_EQ(invited.permissions[permission_audio], 1);
  profiles.remove_invitation(ids[0]);
  EXPECT_FALSE(profiles.invitation_profile(ids[0], invited));

  system("tq.security.permission_profiles.enable_previous_session", "0");
  previous = profiles.previous_session_profile(123);
  EXPECT_EQ(str(previous.name), "_previous_session");
  EXPECT_TRUE(previous.is_enabled());
  for (int32_t value : previous.permissions) EXPECT_EQ(value, 0);

  profiles.clear_previous_session_profiles();
  EXPECT_EQ(profiles.previous_session_profile_count(), 0u);
}

TEST_F(permission_profiles_test, a_detached_manager_keeps_its_snapshot) {
  define("A1", "alpha");
  field("A1", "permissions.audio", "1");
  field("D1", "enabled", "0");
  define("D1", "disabled one");
  set(config::config_location_user, "tq.security.permission_profiles.address_to_profile",
      ("5:" + str(permission_profile_t().to_text())).c_str());
  policy("tq.security.permission_profiles.can_switch_profile", "0");
  int changes = 0;
  permission_profiles_t profiles(&store_, config::config_callback_t([&] { ++changes; }));
  field("A1", "permissions.vpn", "1");
  EXPECT_GT(changes, 0);

  profiles.detach();
  profiles.detach();
  EXPECT_FALSE(profiles.is_attached());
  const int seen = changes;
  field("A1", "permissions.audio", "0");
  define("N1", "new");
  EXPECT_EQ(changes, seen);

  const auto ids = strs(profiles.enumerate(true, true, true));
  EXPECT_EQ(ids.back(), "_assist");
  EXPECT_EQ(ids[ids.size() - 2], "_scam_protection");
  EXPECT_EQ(std::find(ids.begin(), ids.end(), "N1"), ids.end());
  EXPECT_EQ(std::find(ids.begin(), ids.end(), "D1"), ids.end());
  EXPECT_EQ(profiles.load_profile("alpha").permissions[permission_audio], 1);
  EXPECT_EQ(str(profiles.id_of("alpha")), "A1");
  EXPECT_EQ(str(profiles.name_of("A1")), "alpha");
  EXPECT_TRUE(profiles.exists("alpha"));
  EXPECT_FALSE(profiles.exists("new"));
  EXPECT_EQ(profiles.previous_session_profile_count(), 1u);
  EXPECT_FALSE(profiles.previous_session_profile(5).can_switch_profile());
  // Writes need the store.
  EXPECT_FALSE(profiles.set_password("alpha", "Pa55word-long!"));
  EXPECT_EQ(str(profiles.create_profile("another")), "");
}

TEST(permission_profile_names, translated_and_fixed_names) {
  test::fake_translator_t translator;
  translator.prefix = "T:";
  EXPECT_EQ(str(permission_profiles_t::translated_profile_names("_default", &translator)),
            "T:tq.cfg.sec.perm.profile.names.default");
  EXPECT_EQ(str(permission_profiles_t::translated_profile_names("_assist", &translator)),
            "T:tq.cfg.sec.perm.profile.names.assist");
  EXPECT_EQ(str(permission_profiles_t::translated_profile_names("mine", &translator)), "mine");
  for (const char* name : {"_default", "_full_access", "_screen_sharing", "_unattended_access"}) {
    EXPECT_TRUE(is_fixed_builtin_profile(name)) << name;
  }
  EXPECT_FALSE(is_fixed_builtin_profile("_assist"));
}

}  // namespace
}  // namespace app
