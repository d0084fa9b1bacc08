// The settings window linked to a system-wide service: after a granted
// unlock the Permissions page's changes reach root's files only through
// the privileged helper's own write, here run in-process on the test's
// root, and the service is told to reload them.

#include "ui/settings/protected_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "app/platform/command_runner_test_util.h"
#include "app/platform/helper_commands.h"
#include "config/builtin/builtin_defaults.h"
#include "config/builtin/builtin_overrides.h"
#include "config/store/config_test_util.h"
#include "config/store/file_layer.h"
#include "config/store/forwarded_layer.h"
#include "config/store/text_layer.h"
#include "platform/root_test_util.h"
#include "protocol/records/permission.h"
#include "service/security/permission_names.h"
#include "ui/settings/permissions_page.h"
#include "ui/settings/pp_manager.h"
#include "ui/settings/settings_window.h"
#include "ui/widgets/main_queue_pump.h"
#include "ui/widgets/qt_app_test_util.h"

namespace ui {
namespace {

class granting_authorizer_t final : public i_unlock_authorizer_t {
 public:
  void request(std::function<void(bool)> answer) override { answer(true); }
};

class protected_writer_test : public platform::test::test_root_t {
 protected:
  void SetUp() override {
    test_root_t::SetUp();
    etc_ = root_ / "etc/korvane";
    std::filesystem::create_directories(etc_);
    std::filesystem::create_directories(root_ / "tmp");
    config_test::write_text(etc_ / "system.conf", "tq.security.lock_remote_keep=1\n");
    store_.add_layer(config::config_location_defaults,
                     std::make_unique<config::config_text_layer_t>(defaults_.resource()));
    store_.add_layer(config::config_location_overrides,
                     std::make_unique<config::config_text_layer_t>(overrides_.resource()));
    for (const auto& [location, name] : files()) {
      store_.add_layer(location, std::make_unique<config::config_forwarded_layer_t>(
                                     std::make_unique<config::config_file_layer_t>(
                                         config_test::text(etc_ / name), true)));
    }
    writer_ = std::make_shared<protected_writer_t>(
        [this](const std::string& path) {
          ++requests_;
          if (!helper_grants_) return false;
          // What the helper does for this user once pkexec has asked.
          app::testing::recording_runner_t runner;
          return app::helper_tool_t(runner, ::getuid(), etc_.string())
                     .write_global_settings(path) == app::helper_status_t::done;
        },
        [this](int32_t location) { reloads_.push_back(location); }, queue_);
  }
  void TearDown() override {
    writer_.reset();
    for (const auto& [location, name] : files())
      config_test::forget_file_mutex((etc_ / name).string());
    test_root_t::TearDown();
  }
  static std::vector<std::pair<int32_t, const char*>> files() {
    return {{config::config_location_system, "system.conf"},
            {config::config_location_service, "service.conf"}};
  }
  settings_context_t context() {
    settings_context_t c;
    c.provider = &store_;
    c.texts = &texts_;
    c.global_service = [] { return true; };
    c.authorizer = std::make_shared<granting_authorizer_t>();
    c.protected_writer = writer_;
    return c;
  }
  std::string system_file() { return config_test::read_text((etc_ / "system.conf").string()); }
  bool answered() { return !writer_->request_pending() && reloads_.size() >= 2; }

  std::filesystem::path etc_;
  platform::main_queue_t queue_;
  main_queue_pump_t pump_{queue_};
  const config::builtin_text_t defaults_ = config::config_builtin_defaults();
  const config::builtin_text_t overrides_ = config::config_builtin_overrides();
  config::config_provider_t store_;
  testing::table_texts_t texts_;
  std::shared_ptr<protected_writer_t> writer_;
  std::atomic<int> requests_{0};
  bool helper_grants_ = true;
  std::vector<int32_t> reloads_;
};

TEST_F(protected_writer_test, after_an_unlock_the_helper_writes_the_pages_changes_in_one_request) {
  settings_window_t window(context());
  window.show();
  ASSERT_TRUE(window.select_panel("tq.settings.perms"));
  auto* perms = dynamic_cast<permissions_page_t*>(window.selected_panel());
  ASSERT_NE(perms, nullptr);
  // Locked: nothing takes the write.
  EXPECT_FALSE(store_.set(config::config_location_system, "tq.security.frontend_clipboard", "1"));

  window.request_authorization();
  ASSERT_FALSE(window.is_locked());
  ASSERT_TRUE(writer_->attached());
  const bool was = perms->sync_clipboard()->isChecked();
  perms->sync_clipboard()->click();
  perms->lock_desktop()->click();
  // Shown at once, while the helper is asked.
  EXPECT_EQ(perms->sync_clipboard()->isChecked(), !was);
  ASSERT_TRUE(testing::run_events_until([&] { return answered(); }));
  EXPECT_EQ(requests_, 1);
  const std::string system = system_file();
  EXPECT_NE(system.find(std::string("tq.security.frontend_clipboard=") + (was ? "0" : "1")),
            std::string::npos)
      << system;
  EXPECT_NE(system.find("tq.security.sess.lock_remote_account="), std::string::npos) << system;
  EXPECT_NE(system.find("tq.security.lock_remote_keep=1"), std::string::npos) << system;
  EXPECT_EQ(reloads_, (std::vector<int32_t>{config::config_location_system,
                                            config::config_location_service}));
  // Read back from the file, not from what was forwarded.
  EXPECT_EQ(perms->sync_clipboard()->isChecked(), !was);
  // The request file went with the answer.
  EXPECT_TRUE(std::filesystem::is_empty(root_ / "tmp"));

  // A key the pages never write is not forwarded.
  EXPECT_FALSE(store_.set(config::config_location_system, "tq.tqnet.relay_host", "elsewhere"));

  // Shown again, the window locks and its writes are refused.
  window.hide();
  window.show();
  EXPECT_FALSE(writer_->attached());
  EXPECT_FALSE(store_.set(config::config_location_system, "tq.security.frontend_clipboard",
                          was ? "1" : "0"));
  EXPECT_EQ(requests_, 1);
}

TEST_F(protected_writer_test, a_refused_write_shows_the_files_values_again) {
  helper_grants_ = false;
  settings_window_t window(context());
  window.show();
  ASSERT_TRUE(window.select_panel("tq.settings.perms"));
  auto* perms = dynamic_cast<permissions_page_t*>(window.selected_panel());
  ASSERT_NE(perms, nullptr);
  window.request_authorization();
  const std::string before = system_file();
  const bool was = perms->sync_clipboard()->isChecked();
  perms->sync_clipboard()->click();
  ASSERT_TRUE(
      testing::run_events_until([&] { return requests_ == 1 && !writer_->request_pending(); }));
  EXPECT_EQ(perms->sync_clipboard()->isChecked(), was);
  EXPECT_EQ(system_file(), before);
  // The service has nothing new to read.
  EXPECT_TRUE(reloads_.empty());
  EXPECT_TRUE(std::filesystem::is_empty(root_ / "tmp"));
}

TEST_F(protected_writer_test, a_profile_password_and_permissions_reach_both_files_in_one_request) {
  ASSERT_TRUE(writer_->attach(&store_));
  pp_manager_t manager(&store_, texts_, pp_gates_t{[] { return true; }, [] { return true; }});
  const QString unattended = pp_manager_t::unattended_access_profile_name();
  ASSERT_TRUE(manager.set_password("Qz7-Relay-Orbit-92", unattended));
  manager.allow_permission(app::permission_audio, unattended);
  ASSERT_TRUE(testing::run_events_until([&] { return answered(); }));
  EXPECT_EQ(requests_, 1);
  EXPECT_TRUE(manager.profile_has_password(unattended));
  EXPECT_TRUE(manager.is_permitted_for(app::permission_audio, unattended));
  const std::string service = config_test::read_text((etc_ / "service.conf").string());
  EXPECT_NE(service.find("tq.tqnet.pwd_hash="), std::string::npos) << service;
  EXPECT_NE(service.find("tq.tqnet.pwd_salt="), std::string::npos) << service;
  const std::string system = system_file();
  EXPECT_NE(system.find("tq.security.uaccess.hear_audio=true"), std::string::npos) << system;

  // Removing the password removes the keys from both files.
  reloads_.clear();
  ASSERT_TRUE(manager.set_password("", unattended));
  ASSERT_TRUE(testing::run_events_until([&] { return answered(); }));
  EXPECT_EQ(requests_, 2);
  EXPECT_FALSE(manager.profile_has_password(unattended));
  EXPECT_EQ(config_test::read_text((etc_ / "service.conf").string()).find("pwd_hash"),
            std::string::npos);
}

// The helper's key list beside the core's: every older per-permission key
// a profile save writes is one the helper takes.
TEST(protected_settings_keys, every_legacy_permission_key_a_profile_save_writes_is_taken) {
  int legacy = 0;
  for (uint32_t id = 0; id < app::permission_count; ++id) {
    const char* name = app::permission_legacy_name(id);
    if (name == nullptr) continue;
    ++legacy;
    EXPECT_TRUE(app::protected_setting_may_be_written(std::string("tq.security.") + name)) << name;
    EXPECT_TRUE(app::protected_setting_may_be_written(std::string("tq.security.uaccess.") + name))
        << name;
  }
  EXPECT_GT(legacy, 10);
  EXPECT_FALSE(app::protected_setting_may_be_written("tq.security.uaccess.sas"));
  EXPECT_FALSE(app::protected_setting_may_be_written("tq.security.allow_everything"));
}

}  // namespace
}  // namespace ui
