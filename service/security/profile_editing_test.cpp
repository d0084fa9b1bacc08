#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "base/error/exception.h"
#include "service/security/permission_names.h"
#include "service/security/permission_profiles.h"
#include "service/security/security_test_util.h"

namespace app {
namespace {

using test::str;

constexpr char k_prefix[] = "tq.security.permission_profiles.";

class profile_editing_test : public test::security_store_test {
 protected:
  std::string own(const std::string& id, const std::string& field) {
    return at(config::config_location_system, k_prefix + id + "." + field);
  }
};

TEST_F(profile_editing_test, created_profiles_get_fresh_ids_and_trimmed_names) {
  permission_profiles_t profiles(&store_);
  const std::string id = str(profiles.create_profile("  Team one \n"));
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{1,16}"))) << id;
  EXPECT_EQ(at(config::config_location_system, k_prefix + std::string("define.") + id), "Team one");
  EXPECT_TRUE(profiles.exists("Team one"));
  for (int i = 0; i < 20; ++i) {
    const base::string_t fresh = profiles.new_profile_id();
    for (const base::string_t& known : profiles.enumerate(true, false, true)) {
      EXPECT_NE(fresh, known);
    }
  }
  EXPECT_EQ(str(profiles.create_profile("_unattended_access")), "_unattended_access");

  // Renaming checks the new name.
  EXPECT_TRUE(profiles.rename_profile("Team one", " Team two "));
  EXPECT_TRUE(profiles.exists("Team two"));
  EXPECT_FALSE(profiles.rename_profile("Team two", "a.b"));
  EXPECT_FALSE(profiles.rename_profile("nobody", "Team three"));

  set(config::config_location_service, "tq.security.permission_profiles.can_create", "0");
  EXPECT_EQ(str(profiles.create_profile("Team four")), "");
  EXPECT_FALSE(profiles.rename_profile("Team two", "Team five"));
  EXPECT_FALSE(profiles.exists("Team four"));
}

TEST_F(profile_editing_test, removing_drops_the_files_keys_of_the_profile) {
  permission_profiles_t profiles(&store_);
  const std::string id = str(profiles.create_profile("Doomed"));
  ASSERT_TRUE(profiles.set_password("Doomed", "Long-enough-1"));
  system((k_prefix + id + ".permissions.audio").c_str(), "1");
  system((k_prefix + id + ".changeable_in_accept_window.vpn").c_str(), "0");
  system((k_prefix + id + ".enabled").c_str(), "0");
  EXPECT_TRUE(profiles.remove_profile("Doomed"));
  EXPECT_EQ(file("system.conf").find(id), std::string::npos) << file("system.conf");
  EXPECT_FALSE(profiles.exists("Doomed"));
  EXPECT_FALSE(profiles.remove_profile("Doomed"));

  ASSERT_TRUE(profiles.set_password("_unattended_access", "Long-enough-2"));
  EXPECT_NE(read("tq.tqnet.pwd_hash"), "");
  EXPECT_TRUE(profiles.remove_profile("_unattended_access"));
  EXPECT_EQ(read("tq.tqnet.pwd_hash"), "");
  // The built-in definition stays.
  EXPECT_TRUE(profiles.exists("_unattended_access"));
}

TEST_F(profile_editing_test, saving_permissions) {
  permission_profiles_t profiles(&store_);
  const std::string id = str(profiles.create_profile("Saved"));
  struct case_t {
    int32_t input;
    int32_t restart;
    const char* stored_restart;
  };
  // Without input, the input-dependent permissions are stored off.
  const case_t cases[] = {{0, 1, "0"}, {2, 1, "1"}, {1, 1, "1"}, {1, 0, "0"}};
  std::string input_before = "(missing)";
  for (const case_t& c : cases) {
    permission_profile_t record;
    std::fill(std::begin(record.permissions), std::end(record.permissions), 1);
    record.permissions[permission_input] = c.input;
    record.permissions[permission_restart] = c.restart;
    profiles.save_permissions("Saved", record);
    EXPECT_EQ(own(id, "permissions.restart"), c.stored_restart) << c.input;
    const char* dependent = c.input == 0 ? "0" : "1";
    for (const char* name : {"block_input", "sas", "lock_desk", "privacy_feature"}) {
      EXPECT_EQ(own(id, std::string("permissions.") + name), dependent) << name << c.input;
    }
    // A value of 2 leaves the key as it was.
    const std::string input = c.input == 2 ? input_before : std::to_string(c.input);
    EXPECT_EQ(own(id, "permissions.input"), input) << c.input;
    input_before = input;
  }
  EXPECT_EQ(at(config::config_location_system, "tq.security.hear_audio"), "(missing)");

  permission_profile_t enabled;
  enabled.enabled = 0;
  profiles.save_enabled("Saved", enabled);
  EXPECT_EQ(own(id, "enabled"), "0");
  enabled.enabled = 2;
  profiles.save_enabled("Saved", enabled);
  EXPECT_EQ(own(id, "enabled"), "0");
}

TEST_F(profile_editing_test, saving_the_built_ins_writes_their_older_keys) {
  permission_profiles_t profiles(&store_);
  permission_profile_t unset;
  std::fill(std::begin(unset.permissions), std::end(unset.permissions), 2);
  profiles.save_permissions("_default", unset);
  EXPECT_EQ(file("system.conf").find("permission_profiles._default.permissions"),
            std::string::npos);
  for (const char* key :
       {"hear_audio", "control_input", "sync_clipbrd", "clipboard.files", "block_input", "restart",
        "file_manager", "lock_account", "sysinfo", "whiteboard", "tcp_tunnel", "vpn",
        "user_pointer", "privacy_feature", "record_session"}) {
    EXPECT_EQ(at(config::config_location_system, std::string("tq.security.") + key), "false")
        << key;
  }

  config::config_layer_t* system_layer = store_.find_layer(config::config_location_system);
  system_layer->remove("tq.security.hear_audio");
  permission_profile_t on;
  std::fill(std::begin(on.permissions), std::end(on.permissions), 1);
  profiles.save_permissions("_unattended_access", on);
  EXPECT_EQ(at(config::config_location_system, "tq.security.uaccess.hear_audio"), "true");
  EXPECT_EQ(at(config::config_location_system, "tq.security.uaccess.clipboard.files"), "true");
  EXPECT_EQ(at(config::config_location_system, "tq.security.hear_audio"), "(missing)");
  EXPECT_EQ(own("_unattended_access", "permissions.vpn"), "1");
}

TEST_F(profile_editing_test, name_rules_in_their_order) {
  permission_profiles_t profiles(&store_);
  profiles.create_profile("Taken");
  system("tq.security.permission_profiles.define.R1", "Withdrawn");
  policy("tq.security.permission_profiles.R1.removed", "true");
  test::fake_translator_t translator;
  translator.texts = {
      {"tq.cfg.sec.perm.profile.error.illegal_char", "bad characters: %s"},
      {"tq.cfg.sec.perm.profile.error.must_not_start_with", "must not start with %s"},
      {"tq.cfg.sec.perm.profile.names.default", "Default"},
  };
  struct case_t {
    std::string name;
    bool ok;
    const char* message;  // with the translator
  };
  const case_t cases[] = {
      {"  fine name  ", true, ""},
      {"a--b_c", true, ""},
      {std::string(128, 'x'), true, ""},
      {std::string(129, 'x'), false, "tq.cfg.sec.perm.profile.error.too_long"},
      {"a.b;c", false, "bad characters: ;."},
      {",=:", false, "bad characters: :=,"},
      {"_mine", false, "must not start with _"},
      {" --mine", false, "must not start with --"},
      {"", false, "tq.cfg.sec.perm.profile.error.empty"},
      {" \r\n", false, "tq.cfg.sec.perm.profile.error.empty"},
      {" Taken ", false, "tq.cfg.sec.perm.profile.error.already_exists"},
      {"Withdrawn", false, "tq.cfg.sec.perm.profile.error.removed"},
      {"Default", false, "tq.cfg.sec.perm.profile.error.already_exists"},
      {"_default", false, "tq.cfg.sec.perm.profile.error.already_exists"},
  };
  for (const case_t& c : cases) {
    const name_check_t checked = profiles.check_name(c.name.c_str(), &translator);
    EXPECT_EQ(checked.ok, c.ok) << c.name;
    EXPECT_EQ(str(checked.message), c.message) << c.name;
    const name_check_t plain = profiles.check_name(c.name.c_str());
    EXPECT_EQ(str(plain.message), "") << c.name;
    // Only the translated display names are reserved.
    EXPECT_EQ(plain.ok, c.ok || c.name == "Default") << c.name;
  }
}

TEST_F(profile_editing_test, migration_runs_once_and_carries_the_older_keys) {
  system("tq.security.hear_audio", "false");
  system("tq.security.tcp_tunnel", "t");
  set(config::config_location_service, "tq.tqnet.pwd_hash", "aa11");
  set(config::config_location_service, "tq.tqnet.pwd_salt", "bb22");
  permission_profiles_t profiles(&store_);
  profiles.migrate();
  const std::string once = file("system.conf");
  EXPECT_EQ(own("_default", "permissions.audio"), "0");
  EXPECT_EQ(own("_unattended_access", "permissions.tcp_tunnel"), "1");
  EXPECT_EQ(own("_unattended_access", "pwd"), "aa11");
  EXPECT_EQ(own("_unattended_access", "salt"), "bb22");
  EXPECT_EQ(read("tq.security.permission_profiles.version"), "1");
  EXPECT_TRUE(profiles.load_profile("_default").is_permission_on(permission_sas));
  EXPECT_TRUE(profiles.load_profile("_unattended_access").is_permission_on(permission_sas));
  EXPECT_FALSE(profiles.load_profile("_default").is_permission_on(permission_audio));

  system("tq.security.hear_audio", "true");
  profiles.migrate();
  EXPECT_EQ(own("_default", "permissions.audio"), "0");
  system("tq.security.hear_audio", "false");
  EXPECT_EQ(file("system.conf"), once);
}

TEST_F(profile_editing_test, built_in_layers_give_both_profiles_the_older_defaults) {
  permission_profiles_t profiles(&store_);
  for (const char* name : {"_default", "_unattended_access"}) {
    const permission_profile_t record = profiles.load_profile(name);
    for (uint32_t id = 0; id < permission_count; ++id) {
      const bool expected = permission_legacy_name(id) != nullptr && id != permission_tcp_tunnel &&
                            id != permission_privacy_feature;
      EXPECT_EQ(record.is_permission_on(id), expected) << name << " " << permission_name(id);
    }
  }
  // An older key that is no boolean stops the migration.
  system("tq.security.vpn", "maybe");
  EXPECT_THROW(profiles.migrate_layer(store_.find_layer(config::config_location_system)),
               base::strconv_exception_t);
}

}  // namespace
}  // namespace app
