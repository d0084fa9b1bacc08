// The tray and the start-up permissions reminder as the frontend's shell
// shows them, in the shell binary's one Qt application.

#include "ui/shell/desktop_shell.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <filesystem>

#include "base/files/temp_dir_test_util.h"
#include "config/store/file_layer.h"
#include "config/store/text_layer.h"
#include "platform/executable.h"
#include "platform/root_test_util.h"
#include "ui/widgets/qt_app_test_util.h"
#include "ui/widgets/ui_defaults.h"

namespace {

struct fake_probe_t final : platform::i_permission_probe_t {
  bool granted(platform::permission_t permission) override {
    return permission != platform::permission_t::screen_recording || screen;
  }
  bool screen = false;
};

struct desktop_shell_test : ::testing::Test {
  void SetUp() override {
    if (QCoreApplication::instance() == nullptr) GTEST_SKIP() << "no X server for Qt";
    settings.add_layer(config::config_location_defaults,
                       std::make_unique<config::config_text_layer_t>(
                           defaults, static_cast<std::uint32_t>(sizeof defaults - 1)));
    settings.add_layer(
        config::config_location_user,
        std::make_unique<config::config_file_layer_t>((dir.path() + "/user.conf").c_str(), false));
  }
  static constexpr char defaults[] = "tq.features.accept=true\n";
  base::test::temp_dir_t dir;
  config::config_provider_t settings;
  ui::testing::table_texts_t texts{{{"tq.ctrl.new_window", "New window"}}};
  fake_probe_t probe;
};

TEST_F(desktop_shell_test, the_reminder_shows_by_its_rule_and_the_tray_always) {
  const struct {
    const char* name;
    bool installed, incoming, screen, silenced, restarted;
    bool shown, by_user;
  } cases[] = {
      {"installed, screen missing", true, true, false, false, false, true, false},
      {"silenced", true, true, false, true, false, false, false},
      {"screen granted", true, true, true, false, false, false, false},
      {"not the installed copy", false, true, false, false, false, false, false},
      {"no incoming sessions", true, false, false, false, false, false, false},
      {"after a restart from the window", false, false, true, true, true, true, true},
  };
  for (const auto& c : cases) {
    probe.screen = c.screen;
    ui::write_ui_default(&settings, ui::do_not_remind_key, c.silenced);
    if (c.restarted) ui::write_ui_default(&settings, ui::restarted_key, true);
    ui::permission_reminder_inputs_t inputs;
    inputs.installed = c.installed;
    inputs.incoming_allowed = c.incoming;
    ui::desktop_shell_t shell(texts, &settings, probe, inputs);
    EXPECT_EQ(shell.tray().menu().actions().value(0)->text(), "New window") << c.name;
    ASSERT_EQ(shell.reminder() != nullptr, c.shown) << c.name;
    if (c.shown) {
      EXPECT_TRUE(shell.reminder()->isVisible()) << c.name;
      EXPECT_EQ(shell.reminder()->triggered_by_user(), c.by_user) << c.name;
      EXPECT_EQ(shell.reminder()->do_not_remind()->isHidden(), c.by_user) << c.name;
    }
    // The restart's mark brings the reminder back once.
    EXPECT_FALSE(ui::read_ui_default(&settings, ui::restarted_key)) << c.name;
  }
}

TEST_F(desktop_shell_test, the_inputs_follow_the_running_copy_and_the_builds_switch) {
  EXPECT_FALSE(ui::startup_reminder_inputs(&settings).installed);
  EXPECT_TRUE(ui::startup_reminder_inputs(&settings).incoming_allowed);
  settings.set_bool(config::config_location_user, "tq.features.accept", false);
  EXPECT_FALSE(ui::startup_reminder_inputs(&settings).incoming_allowed);
}

}  // namespace

namespace {

using installed_copy_test = platform::test::test_root_t;

TEST_F(installed_copy_test, is_the_executable_the_package_laid_out) {
  EXPECT_FALSE(ui::runs_installed_copy());
  std::filesystem::create_directories(root_ / "usr/lib/korvane");
  std::filesystem::create_symlink(platform::executable_path(), root_ / "usr/lib/korvane/korvane");
  EXPECT_TRUE(ui::runs_installed_copy());
}

}  // namespace
