#include "ui/settings/pp_manager.h"

#include <gtest/gtest.h>

#include "ui/settings/settings_test_util.h"

namespace ui {
namespace {

class pp_manager_test : public testing::settings_store_test {
 protected:
  pp_manager_t& manager() {
    if (!manager_) {
      pp_gates_t gates;
      gates.global_service = [this] { return global_; };
      gates.whiteboard = [this] { return whiteboard_; };
      manager_ = std::make_unique<pp_manager_t>(&store_, texts_, gates, [this] { ++changes_; });
    }
    return *manager_;
  }

  bool global_ = false;
  bool whiteboard_ = true;
  int changes_ = 0;
  std::unique_ptr<pp_manager_t> manager_;
};

const QStringList builtins = {"_default", "_screen_sharing", "_full_access", "_unattended_access"};

TEST_F(pp_manager_test, a_fresh_store_lists_the_four_built_ins_none_editable) {
  EXPECT_EQ(manager().profile_names(), builtins);
  EXPECT_TRUE(manager().editable_profile_names().isEmpty());
  EXPECT_TRUE(manager().deleteable_profile_names().isEmpty());
  EXPECT_EQ(manager().localized_profile_names().first(),
            QString("tq.cfg.sec.perm.profile.names.default"));
  EXPECT_TRUE(manager().can_create());
}

TEST_F(pp_manager_test, custom_profiles_follow_in_byte_order_after_policy_ones) {
  manager().add_profile("beta");
  manager().add_profile("Alpha");
  policy("tq.security.permission_profiles.define.P1", "zeta");
  const QStringList expected = builtins + QStringList{"zeta", "Alpha", "beta"};
  EXPECT_EQ(manager().profile_names(), expected);
  EXPECT_EQ(manager().editable_profile_names(), (QStringList{"Alpha", "beta"}));
  EXPECT_EQ(manager().deleteable_profile_names(), manager().editable_profile_names());
  EXPECT_GE(changes_, 1);
}

TEST_F(pp_manager_test, name_errors_come_by_the_first_rule_that_applies) {
  manager().add_profile("mine");
  const struct {
    QString name;
    QString error;
  } cases[] = {
      {"tq.cfg.sec.perm.profile.names.default", "tq.cfg.sec.perm.profile.error.already_exists"},
      {"mine", "tq.cfg.sec.perm.profile.error.already_exists"},
      {"a.b", "tq.cfg.sec.perm.profile.error.illegal_char"},
      {"_x", "tq.cfg.sec.perm.profile.error.must_not_start_with"},
      {"--x", "tq.cfg.sec.perm.profile.error.must_not_start_with"},
      {"   ", "tq.cfg.sec.perm.profile.error.empty"},
      {QString(129, 'n'), "tq.cfg.sec.perm.profile.error.too_long"},
      {QString(128, 'n'), ""},
      {"fine", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(manager().error_for_profile(c.name), c.error) << c.name.toStdString();
  }
}

TEST_F(pp_manager_test, renaming_keeps_the_values_and_refuses_bad_names) {
  manager().add_profile("one");
  manager().allow_permission(app::permission_audio, "one");
  manager().rename_profile("one", "two");
  EXPECT_TRUE(manager().test_profile_name("two"));
  EXPECT_FALSE(manager().test_profile_name("one"));
  EXPECT_TRUE(manager().is_permitted_for(app::permission_audio, "two"));
  manager().rename_profile("two", "bad.name");
  EXPECT_TRUE(manager().test_profile_name("two"));
  manager().remove_profile("two");
  EXPECT_EQ(manager().profile_names(), builtins);
}

TEST_F(pp_manager_test, creating_is_off_when_the_switch_says_so) {
  policy("tq.security.permission_profiles.can_create", "0");
  EXPECT_FALSE(manager().can_create());
  manager().add_profile("new");
  EXPECT_FALSE(manager().test_profile_name("new"));
}

TEST_F(pp_manager_test, dependencies_and_forced_values_lock_a_permission) {
  manager().add_profile("p");
  QString reason = "untouched";
  EXPECT_FALSE(manager().is_unlocked_for(app::permission_clipboard_files, "p", &reason));
  EXPECT_EQ(reason, QString("untouched"));
  manager().allow_permission(app::permission_clipboard, "p");
  EXPECT_TRUE(manager().is_unlocked_for(app::permission_clipboard_files, "p", nullptr));
  for (std::uint32_t p = 0; p < app::permission_count; ++p) {
    EXPECT_FALSE(manager().is_unlocked_for(p, "_screen_sharing", nullptr)) << p;
  }
}

TEST_F(pp_manager_test, input_off_turns_its_dependants_off) {
  manager().add_profile("p");
  manager().allow_permission(app::permission_input, "p");
  manager().allow_permission(app::permission_lock_desk, "p");
  EXPECT_TRUE(manager().is_permitted_for(app::permission_lock_desk, "p"));
  manager().disallow_permission(app::permission_input, "p");
  EXPECT_FALSE(manager().is_permitted_for(app::permission_lock_desk, "p"));
  EXPECT_FALSE(manager().is_unlocked_for(app::permission_lock_desk, "p", nullptr));
}

TEST_F(pp_manager_test, feature_and_install_gates_give_their_reasons) {
  manager().add_profile("p");
  // Input first: without it the store clears block_input again.
  for (std::uint32_t p :
       {app::permission_input, app::permission_file_manager, app::permission_block_input}) {
    manager().allow_permission(p, "p");
  }
  policy("tq.features.file_manager", "false");
  QString reason;
  EXPECT_FALSE(manager().is_permitted_for(app::permission_file_manager, "p"));
  EXPECT_FALSE(manager().is_unlocked_for(app::permission_file_manager, "p", &reason));
  EXPECT_EQ(reason, QString("Disabled by system administrator"));
  for (std::uint32_t p :
       {app::permission_block_input, app::permission_vpn, app::permission_restart}) {
    manager().allow_permission(app::permission_input, "p");
    reason.clear();
    EXPECT_FALSE(manager().is_unlocked_for(p, "p", &reason)) << p;
    EXPECT_EQ(reason, QString("tq.connect.svc_osx.tooltip")) << p;
  }
  EXPECT_FALSE(manager().is_permitted_for(app::permission_block_input, "p"));
  global_ = true;
  EXPECT_TRUE(manager().is_permitted_for(app::permission_block_input, "p"));
  whiteboard_ = false;
  EXPECT_FALSE(manager().is_supported_by_feature(app::permission_whiteboard));
}

TEST_F(pp_manager_test, the_unattended_password_is_stored_only_as_a_salted_hash) {
  const QString name = pp_manager_t::unattended_access_profile_name();
  ASSERT_TRUE(manager().set_password("Correct-Horse-42", name));
  EXPECT_TRUE(manager().profile_has_password(name));
  EXPECT_FALSE(manager().profile_password_is_locked(name));
  const std::string hash = at(config::config_location_service, "tq.tqnet.pwd_hash");
  EXPECT_EQ(hash.size(), 64u);
  EXPECT_EQ(hash, at(config::config_location_system,
                     "tq.security.permission_profiles._unattended_access.pwd"));
  for (const char* name_of_file : {"system.conf", "service.conf", "user.conf"}) {
    EXPECT_EQ(file(name_of_file).find("Correct-Horse-42"), std::string::npos) << name_of_file;
  }
  ASSERT_TRUE(manager().set_password("", name));
  EXPECT_FALSE(manager().profile_has_password(name));
  for (const char* key : {"tq.tqnet.pwd_hash", "tq.tqnet.pwd_salt",
                          "tq.security.permission_profiles._unattended_access.pwd",
                          "tq.security.permission_profiles._unattended_access.salt"}) {
    EXPECT_EQ(read(key).empty() || read(key) == "(missing)", true) << key;
  }
}

TEST_F(pp_manager_test, switching_a_profile_stores_enabled_unless_forced) {
  manager().add_profile("p");
  manager().disable_profile("p");
  EXPECT_FALSE(manager().is_enabled("p"));
  EXPECT_TRUE(manager().is_profile_switchable("p"));
  EXPECT_FALSE(manager().is_profile_switchable("_default"));
  manager().enable_profile("p");
  EXPECT_TRUE(manager().is_enabled("p"));
}

}  // namespace
}  // namespace ui
