#include "ui/widgets/permissions/permissions_window.h"

#include <gtest/gtest.h>

#include <QTest>
#include <map>
#include <memory>

#include "config/store/config_test_util.h"
#include "platform/environment_test_util.h"
#include "platform/xvfb_test_util.h"
#include "ui/widgets/qt_app_test_util.h"
#include "ui/widgets/snapshot_test_util.h"
#include "ui/widgets/ui_defaults.h"

namespace {

using platform::permission_t;
using ui::permission_state_t;

struct fake_probe_t : platform::i_permission_probe_t {
  bool granted(permission_t permission) override {
    ++tests[permission];
    return answers[permission];
  }
  std::map<permission_t, bool> answers{{permission_t::screen_recording, false},
                                       {permission_t::accessibility, true},
                                       {permission_t::full_disk_access, true}};
  std::map<permission_t, int> tests;
};

struct memory_store_t {
  memory_store_t() {
    provider.add_layer(config::config_location_user,
                       std::make_unique<config_test::memory_layer_t>());
  }
  config::config_provider_t provider;
};

ui::testing::table_texts_t& texts() {
  static ui::testing::table_texts_t table({
      {"tq.system_permissions.title", "System permissions"},
      {"tq.system_permissions.description",
       "Korvane needs these to let others see and control this computer."},
      {"tq.system_permissions.screen_recording.title", "Screen"},
      {"tq.system_permissions.screen_recording.description", "Others see this screen."},
      {"tq.system_permissions.accessibility.title", "Input"},
      {"tq.system_permissions.accessibility.description", "Others use keyboard and mouse."},
      {"tq.system_permissions.full_disk_access.title", "Files"},
      {"tq.system_permissions.full_disk_access.description", "Files of your home folder."},
      {"tq.system_permissions.granted", "Granted"},
      {"tq.system_permissions.denied", "Not granted"},
      {"tq.system_permissions.pending", "Waiting for a restart"},
      {"tq.system_permissions.btn.open_screen_recording_prefs", "Test again"},
      {"tq.system_permissions.btn.open_accessibility_prefs", "Test again"},
      {"tq.system_permissions.btn.open_full_disk_access_prefs", "Test again"},
      {"tq.system_permissions.btn.restart_app", "Restart"},
      {"tq.system_permissions.btn.reset_system_prefs", "Reset"},
      {"tq.system_permissions.btn.dont_remind", "Do not remind me"},
      {"tq.cfg.close", "Close"},
  });
  return table;
}

// The help link comes from the link table; the fake's has one.
struct linked_texts_t : ui::testing::table_texts_t {
  linked_texts_t() : table_texts_t() {}
  base::string_t translate(const char* key) override { return texts().translate(key); }
  base::url_t link(const char* name) override {
    if (std::string(name) == "tq.help.osx.permissions.href")
      return base::url_t("https://help.example/permissions");
    return {};
  }
};

struct permissions_window_test : ::testing::Test {
  std::unique_ptr<ui::permissions_window_t> make(platform::i_permission_probe_t& probe) {
    ui::permissions_window_hooks_t hooks;
    hooks.open_url = [this](const QUrl& url) { opened.push_back(url); };
    hooks.restart = [this] { ++restarts; };
    hooks.reset_privacy = [this] {
      ++resets;
      return false;
    };
    return std::make_unique<ui::permissions_window_t>(linked, probe, &store.provider,
                                                      std::move(hooks));
  }
  linked_texts_t linked;
  memory_store_t store;
  std::vector<QUrl> opened;
  int restarts = 0, resets = 0;
};

TEST_F(permissions_window_test, rows_show_each_permissions_state_when_the_window_shows) {
  fake_probe_t probe;
  auto window = make(probe);
  window->show();
  ASSERT_EQ(window->rows().size(), 3u);
  EXPECT_EQ(window->rows()[0].state, permission_state_t::denied);
  EXPECT_EQ(window->rows()[1].state, permission_state_t::granted);
  EXPECT_EQ(window->status_label(permission_t::screen_recording)->text(), "Not granted");
  EXPECT_EQ(window->status_label(permission_t::accessibility)->text(), "Granted");
  EXPECT_FALSE(window->restart_button(permission_t::screen_recording)->isVisible());
  EXPECT_EQ(window->list()->currentRow(), 0);
  // The first test's answer is kept; later ones change the text only.
  probe.answers[permission_t::screen_recording] = true;
  window->refresh();
  EXPECT_FALSE(window->rows()[0].first_status);
  EXPECT_EQ(window->status_label(permission_t::screen_recording)->text(), "Granted");
  ui::testing::keep_snapshot(*window, "permissions_mixed");
}

TEST_F(permissions_window_test, a_rows_button_tests_again_then_opens_help_and_waits_for_a_restart) {
  fake_probe_t probe;
  auto window = make(probe);
  window->show();
  window->list()->setCurrentRow(2);
  const int before = probe.tests[permission_t::screen_recording];
  QTest::mouseClick(window->row_button(permission_t::screen_recording), Qt::LeftButton);
  EXPECT_GT(probe.tests[permission_t::screen_recording], before);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl("https://help.example/permissions"));
  EXPECT_EQ(window->rows()[0].state, permission_state_t::pending);
  EXPECT_EQ(window->status_label(permission_t::screen_recording)->text(), "Waiting for a restart");
  EXPECT_TRUE(window->restart_button(permission_t::screen_recording)->isVisible());
  EXPECT_EQ(window->list()->currentRow(), 2);  // the selection is kept
  // Pending stays, whatever a later test says.
  probe.answers[permission_t::screen_recording] = true;
  window->refresh();
  EXPECT_EQ(window->rows()[0].state, permission_state_t::pending);
  ui::testing::keep_snapshot(*window, "permissions_pending");

  // A granted one is only tested again: no help page, no restart.
  QTest::mouseClick(window->row_button(permission_t::full_disk_access), Qt::LeftButton);
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_FALSE(window->rows()[2].pending);
  // Input, denied, opens help but needs no restart.
  probe.answers[permission_t::accessibility] = false;
  QTest::mouseClick(window->row_button(permission_t::accessibility), Qt::LeftButton);
  EXPECT_EQ(opened.size(), 2u);
  EXPECT_FALSE(window->rows()[1].pending);
  EXPECT_EQ(window->rows()[1].state, permission_state_t::denied);
}

TEST_F(permissions_window_test,
       restart_marks_the_restart_and_reset_clears_the_marks_then_restarts) {
  fake_probe_t probe;
  auto window = make(probe);
  window->show();
  QTest::mouseClick(window->row_button(permission_t::screen_recording), Qt::LeftButton);
  QTest::mouseClick(window->restart_button(permission_t::screen_recording), Qt::LeftButton);
  EXPECT_EQ(restarts, 1);
  EXPECT_TRUE(ui::read_ui_default(&store.provider, ui::restarted_key));

  ui::write_ui_default(&store.provider, ui::accessibility_asked_key, true);
  ui::write_ui_default(&store.provider, ui::disk_warning_key, true);
  QTest::mouseClick(window->reset_button(), Qt::LeftButton);
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(restarts, 2);  // whatever the reset answered
  EXPECT_FALSE(ui::has_ui_default(&store.provider, ui::accessibility_asked_key));
  EXPECT_FALSE(ui::has_ui_default(&store.provider, ui::disk_warning_key));
}

TEST_F(permissions_window_test, the_do_not_remind_box_shows_only_for_the_reminder_and_is_kept) {
  fake_probe_t probe;
  auto window = make(probe);
  window->set_triggered_by_user(true);
  window->show();
  EXPECT_FALSE(window->do_not_remind()->isVisible());
  window->hide();
  window->set_triggered_by_user(false);
  window->show();
  EXPECT_TRUE(window->do_not_remind()->isVisible());
  ui::testing::keep_snapshot(*window, "permissions_reminder");
  QTest::mouseClick(window->do_not_remind(), Qt::LeftButton);
  EXPECT_TRUE(ui::read_ui_default(&store.provider, ui::do_not_remind_key));
  QTest::mouseClick(window->close_button(), Qt::LeftButton);
  EXPECT_FALSE(window->isVisible());
}

TEST(permission_reminder, shows_on_its_conditions) {
  struct case_t {
    const char* what;
    bool restarted, do_not_show, screen, installed, incoming;
    int queue_type;
    ui::permission_reminder_t expected;
  } const cases[] = {
      {"after a restart from the window", true, true, true, false, false, 0,
       ui::permission_reminder_t::by_user},
      {"installed, screen missing", false, false, false, true, true, 0,
       ui::permission_reminder_t::automatic},
      {"silenced", false, true, false, true, true, 0, ui::permission_reminder_t::none},
      {"not installed", false, false, false, false, true, 0, ui::permission_reminder_t::none},
      {"incoming off", false, false, false, true, false, 0, ui::permission_reminder_t::none},
      {"screen granted", false, false, true, true, true, 0, ui::permission_reminder_t::none},
      {"support-queue accept, silenced", false, true, false, false, false, 2,
       ui::permission_reminder_t::automatic},
      {"support-queue accept, screen granted", false, false, true, false, false, 2,
       ui::permission_reminder_t::none},
      {"support-queue request", false, false, false, false, false, 1,
       ui::permission_reminder_t::none},
  };
  for (const case_t& c : cases) {
    memory_store_t store;
    if (c.restarted) ui::write_ui_default(&store.provider, ui::restarted_key, true);
    if (c.do_not_show) ui::write_ui_default(&store.provider, ui::do_not_remind_key, true);
    fake_probe_t probe;
    probe.answers[permission_t::screen_recording] = c.screen;
    EXPECT_EQ(
        ui::permission_reminder(&store.provider, probe, {c.installed, c.incoming, c.queue_type}),
        c.expected)
        << c.what;
    // The restart mark is used once.
    EXPECT_FALSE(ui::read_ui_default(&store.provider, ui::restarted_key)) << c.what;
  }
}

TEST(permission_reminder, the_troubleshooter_wants_input_and_screen_while_incoming_is_allowed) {
  memory_store_t store;
  fake_probe_t probe;
  EXPECT_TRUE(ui::permission_troubleshooter_wanted(&store.provider, probe, true));
  EXPECT_FALSE(ui::permission_troubleshooter_wanted(&store.provider, probe, false));
  probe.answers[permission_t::screen_recording] = true;
  EXPECT_FALSE(ui::permission_troubleshooter_wanted(&store.provider, probe, true));
  probe.answers[permission_t::accessibility] = false;
  EXPECT_TRUE(ui::permission_troubleshooter_wanted(&store.provider, probe, true));
  ui::write_ui_default(&store.provider, ui::do_not_remind_key, true);
  EXPECT_FALSE(ui::permission_troubleshooter_wanted(&store.provider, probe, true));
}

// The machine's own answers: an X server of the test's own grants screen
// and input; without a display both are denied.
TEST_F(permissions_window_test, the_machines_probe_grants_under_xvfb_and_denies_without_a_display) {
  {
    platform::test::xvfb_server_t server("640x480x24");
    if (!server.running()) GTEST_SKIP() << server.problem();
    auto window = make(platform::system_permission_probe());
    window->show();
    EXPECT_EQ(window->rows()[0].state, permission_state_t::granted);
    EXPECT_EQ(window->rows()[1].state, permission_state_t::granted);
    ui::testing::keep_snapshot(*window, "permissions_granted");
  }
  platform::test::scoped_env_t no_display("DISPLAY", std::nullopt);
  auto window = make(platform::system_permission_probe());
  window->show();
  EXPECT_EQ(window->rows()[0].state, permission_state_t::denied);
  EXPECT_EQ(window->rows()[1].state, permission_state_t::denied);
  ui::testing::keep_snapshot(*window, "permissions_denied");
}

}  // namespace
