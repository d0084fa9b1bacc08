#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <memory>

#include "config/store/config_test_util.h"
#include "ui/widgets/colours.h"
#include "ui/widgets/install/install_state.h"
#include "ui/widgets/install/install_tiles.h"
#include "ui/widgets/install/install_view.h"
#include "ui/widgets/install/installer_menu.h"
#include "ui/widgets/qt_app_test_util.h"
#include "ui/widgets/snapshot_test_util.h"
#include "ui/widgets/ui_defaults.h"
#include "ui/widgets/window_helpers.h"

namespace {

using ui::install_state_t;

TEST(install_state, versions_compare_by_the_value_of_their_numbers) {
  const struct {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"9.10.0", "9.9.0", 1}, {"9.0.0", "9.0.0", 0}, {"8.1.2", "8.1.3", -1}, {"9.0", "9.0.1", -1},
      {"10.0", "9.99", 1},    {"9.01", "9.1", 0},    {"9.0.0b", "9.0.0", 1}, {"", "1", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ui::compare_versions(c.a, c.b), c.order) << c.a << " " << c.b;
    EXPECT_EQ(ui::compare_versions(c.b, c.a), -c.order) << c.b << " " << c.a;
  }
  EXPECT_EQ(ui::install_state_of("9.0.0", std::nullopt), install_state_t::install);
  EXPECT_EQ(ui::install_state_of("9.0.0", QString()), install_state_t::install);
  EXPECT_EQ(ui::install_state_of("9.10.0", QString("9.9.0")), install_state_t::update);
  EXPECT_EQ(ui::install_state_of("9.0.0", QString("9.1.0")), install_state_t::downgrade);
  EXPECT_EQ(ui::install_state_of("9.0.0", QString("9.0.0")), install_state_t::reinstall);
}

struct install_view_test : ::testing::Test {
  install_view_test() {
    store.add_layer(config::config_location_user, std::make_unique<config_test::memory_layer_t>());
  }
  std::unique_ptr<ui::install_view_t> make(std::optional<QString> installed, bool consent = false,
                                           bool as_sheet = false) {
    ui::install_view_hooks_t hooks;
    hooks.install = [this] {
      ++installs;
      return install_answer;
    };
    hooks.reset_privacy = [this] {
      ++resets;
      return false;
    };
    hooks.start_installed = [this] { ++starts; };
    hooks.show_installed = [this] { ++reveals; };
    hooks.quit = [this](int status) { quits.push_back(status); };
    hooks.open_url = [](const QUrl&) {};
    hooks.install_problem = install_problem;
    return std::make_unique<ui::install_view_t>(
        texts, &store, ui::install_view_inputs_t{"9.0.0", std::move(installed), consent, as_sheet},
        std::move(hooks));
  }
  ui::testing::table_texts_t texts{{
      {"tq.connect.install.osx.install.headline", "Install Korvane"},
      {"tq.connect.install.osx.update.headline", "Update Korvane"},
      {"tq.inst.downgrade", "An older version"},
      {"tq.connect.install.is_up_to_date.short", "Korvane %s is installed"},
      {"tq.inst.ok", "Install"},
      {"tq.inst.update_btn", "Update"},
      {"tq.inst.downgrade_btn", "Install anyway"},
      {"tq.connect.install.osx.reinstall.btn", "Reinstall"},
      {"tq.inst.start_installed", "Start the installed one"},
      {"tq.inst.cancel", "Cancel"},
      {"tq.inst.launcher.error", "Korvane could not be installed."},
      {"tq.inst.launcher.advanced_error", "Details: %s"},
  }};
  config::config_provider_t store;
  bool install_answer = true;
  std::function<QString()> install_problem;
  int installs = 0, resets = 0, starts = 0, reveals = 0;
  std::vector<int> quits;
};

TEST_F(install_view_test, each_state_shows_its_texts_and_buttons) {
  const struct {
    std::optional<QString> installed;
    install_state_t state;
    const char* title;
    const char* button;
    bool start_installed;
    const char* snapshot;
  } cases[] = {
      {std::nullopt, install_state_t::install, "Install Korvane", "Install", false,
       "install_view_install"},
      {QString("8.9.0"), install_state_t::update, "Update Korvane", "Update", false,
       "install_view_update"},
      {QString("9.10.0"), install_state_t::downgrade, "An older version", "Install anyway", true,
       "install_view_downgrade"},
      {QString("9.0.0"), install_state_t::reinstall, "Korvane 9.0.0 is installed", "Reinstall",
       true, "install_view_reinstall"},
  };
  for (const auto& c : cases) {
    auto view = make(c.installed);
    view->show();
    EXPECT_EQ(view->state(), c.state);
    EXPECT_EQ(view->title()->text(), c.title);
    EXPECT_EQ(view->install_button()->text(), c.button);
    EXPECT_EQ(view->start_installed_button()->isVisible(), c.start_installed);
    EXPECT_EQ(view->default_button(),
              c.start_installed ? view->start_installed_button() : view->install_button());
    EXPECT_EQ(view->show_installed_button()->isVisible(), c.installed.has_value());
    EXPECT_EQ(view->installed_label()->text().isEmpty(), !c.installed.has_value());
    ui::testing::keep_snapshot(*view, c.snapshot);
    view->hide();
  }
}

TEST_F(install_view_test, installing_keeps_the_consent_choice_and_ends_the_process) {
  auto view = make(std::nullopt, true);
  EXPECT_TRUE(view->consent()->isChecked());
  view->consent()->setChecked(false);
  QTest::mouseClick(view->install_button(), Qt::LeftButton);
  EXPECT_EQ(installs, 1);
  EXPECT_EQ(quits, std::vector<int>{0});
  // Kept even when off, as off.
  EXPECT_TRUE(ui::has_ui_default(&store, ui::consent_on_update_key));
  EXPECT_FALSE(ui::read_ui_default(&store, ui::consent_on_update_key));
}

TEST_F(install_view_test, a_failed_install_alerts_and_the_view_stays) {
  install_answer = false;
  auto view = make(std::nullopt, true);
  view->show();
  QTest::mouseClick(view->install_button(), Qt::LeftButton);
  EXPECT_TRUE(quits.empty());
  auto* alert = view->findChild<QMessageBox*>("install_error");
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->text(), "Korvane could not be installed.");
  EXPECT_EQ(alert->informativeText(), "Details: Unknown error.");
  EXPECT_TRUE(view->isVisible());
  EXPECT_TRUE(ui::read_ui_default(&store, ui::consent_on_update_key));
  alert->close();
  // Where the installer knows why, the alert says it.
  install_problem = [] { return QStringLiteral("No privileged helper installed"); };
  auto told = make(std::nullopt, true);
  told->show();
  QTest::mouseClick(told->install_button(), Qt::LeftButton);
  auto* reason = told->findChild<QMessageBox*>("install_error");
  ASSERT_NE(reason, nullptr);
  EXPECT_EQ(reason->informativeText(), "Details: No privileged helper installed");
  reason->close();
}

TEST_F(install_view_test, cancel_drops_the_consent_choice_and_a_window_close_cancels) {
  ui::write_ui_default(&store, ui::consent_on_update_key, true);
  auto window = make(std::nullopt);
  window->show();
  window->close();
  EXPECT_FALSE(ui::has_ui_default(&store, ui::consent_on_update_key));
  EXPECT_EQ(quits, std::vector<int>{0});  // the installer window's cancel ends the program

  ui::write_ui_default(&store, ui::consent_on_update_key, true);
  QWidget main;
  main.show();
  auto sheet_view = make(std::nullopt, false, true);
  QDialog* sheet = ui::open_sheet(&main, sheet_view.release());
  auto* view = sheet->findChild<ui::install_view_t*>();
  ASSERT_NE(view, nullptr);
  QTest::mouseClick(view->cancel_button(), Qt::LeftButton);
  EXPECT_FALSE(ui::has_ui_default(&store, ui::consent_on_update_key));
  EXPECT_EQ(quits.size(), 1u);  // a sheet only goes
  EXPECT_TRUE(ui::testing::run_events_until([&] { return !sheet->isVisible(); }));
}

// The installer's menu bar: one menu with the product's name and Quit,
// which closes the window as its close button does.
TEST_F(install_view_test, the_installer_menu_bar_holds_quit_alone_and_quit_cancels) {
  ui::write_ui_default(&store, ui::consent_on_update_key, true);
  auto window = make(std::nullopt);
  ui::attach_installer_menu(*window, texts);
  window->show();
  auto* bar = window->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->actions().size(), 1);
  EXPECT_EQ(bar->actions()[0]->text(), "Korvane");
  const QList<QAction*> items = bar->actions()[0]->menu()->actions();
  ASSERT_EQ(items.size(), 1);
  EXPECT_EQ(items[0]->objectName(), "tq.menu.osx_quit");
  EXPECT_EQ(items[0]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
  items[0]->trigger();
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(ui::has_ui_default(&store, ui::consent_on_update_key));
  EXPECT_EQ(quits, std::vector<int>{0});
}

TEST_F(install_view_test, an_update_over_8_1_2_or_older_resets_privacy_first) {
  for (const auto& [installed, expected] :
       std::vector<std::pair<QString, int>>{{"8.1.2", 1}, {"7.0", 1}, {"8.1.3", 0}, {"8.2", 0}}) {
    resets = 0;
    auto view = make(installed);
    ASSERT_TRUE(view->is_update());
    view->press_install();
    EXPECT_EQ(resets, expected) << installed.toStdString();
  }
  resets = 0;
  auto same = make(QString("9.0.0"));
  same->press_install();
  EXPECT_EQ(resets, 0);
}

TEST_F(install_view_test, start_installed_starts_it_and_ends_this_one) {
  auto view = make(QString("9.0.0"));
  view->show();
  QTest::mouseClick(view->start_installed_button(), Qt::LeftButton);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(quits, std::vector<int>{0});
  QTest::mouseClick(view->show_installed_button(), Qt::LeftButton);
  EXPECT_EQ(reveals, 1);
}

TEST(install_tiles, each_mode_shows_its_texts_link_and_colour) {
  ui::testing::table_texts_t texts({{"tq.connect.install.is_outdated", "Version %s is out"},
                                    {"tq.connect.install.is_up_to_date.short", "%s installed"},
                                    {"tq.connect.install.update.available", "%s to download"}});
  ui::install_status_tile_t tile(texts);
  int views = 0, downloads = 0;
  tile.open_install_view = [&] { ++views; };
  tile.open_download_page = [&] { ++downloads; };
  tile.show();
  const struct {
    ui::install_tile_mode_t mode;
    const char* title;
    const char* description;
    bool link;
    const char* snapshot;
  } cases[] = {
      {ui::install_tile_mode_t::up_to_date, "tq.connect.install.status.v5.title",
       "tq.connect.install.is_up_to_date", false, "install_tile_0"},
      {ui::install_tile_mode_t::not_installed, "tq.connect.install.status.v5.title",
       "tq.connect.install", true, "install_tile_1"},
      {ui::install_tile_mode_t::older_installed, "tq.connect.install.status.v5.title",
       "Version 9.1.0 is out", true, "install_tile_2"},
      {ui::install_tile_mode_t::newer_installed, "tq.connect.install.status.v5.title",
       "tq.connect.install.newer_hint", true, "install_tile_3"},
      {ui::install_tile_mode_t::same_installed, "9.1.0 installed",
       "tq.connect.install.is_up_to_date", true, "install_tile_4"},
      {ui::install_tile_mode_t::download_available, "tq.connect.install.update.v5.title",
       "9.1.0 to download", true, "install_tile_5"},
  };
  for (const auto& c : cases) {
    tile.set_model(c.mode, "9.1.0");
    EXPECT_EQ(tile.title()->text(), c.title);
    EXPECT_EQ(tile.description()->text(), c.description);
    EXPECT_EQ(tile.link()->isVisible(), c.link);
    EXPECT_EQ(tile.fill() == ui::select_colour(13), c.mode != ui::install_tile_mode_t::up_to_date);
    ui::testing::keep_snapshot(tile, c.snapshot);
    if (c.link) QTest::mouseClick(tile.link(), Qt::LeftButton);
  }
  EXPECT_EQ(views, 4);
  EXPECT_EQ(downloads, 1);
}

TEST(install_tiles, the_service_tile_installs_or_goes_for_good) {
  ui::testing::table_texts_t texts;
  config::config_provider_t store;
  store.add_layer(config::config_location_user, std::make_unique<config_test::memory_layer_t>());
  EXPECT_TRUE(ui::install_service_tile_t::offered(&store));
  ui::install_service_tile_t tile(texts, &store);
  int installs = 0, changes = 0;
  tile.install_service = [&] { ++installs; };
  tile.tiles_changed = [&] { ++changes; };
  tile.confirm_dismissal = [](std::function<void()> done) { done(); };
  tile.show();
  ui::testing::keep_snapshot(tile, "service_tile");
  QTest::mouseClick(tile.install_button(), Qt::LeftButton);
  EXPECT_EQ(installs, 1);
  EXPECT_FALSE(tile.isVisible());
  EXPECT_TRUE(ui::install_service_tile_t::offered(&store));
  tile.show();
  QTest::mouseClick(tile.close_button(), Qt::LeftButton);
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(tile.isVisible());
  EXPECT_FALSE(ui::install_service_tile_t::offered(&store));
}

}  // namespace
