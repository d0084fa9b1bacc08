// A quit clicked in the application menu on the test's own X server: from
// an XTest device (a remote user's input) it asks first, from the server's
// own mouse it does not.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QWindow>
#include <memory>
#include <vector>

#include "base/files/temp_dir_test_util.h"
#include "config/store/file_layer.h"
#include "platform/input/input_origin.h"
#include "ui/shell/desktop_shell.h"
#include "ui/widgets/qt_app_test_util.h"
// Last: Xlib's macros would rename Qt's and gtest's identifiers.
#include "platform/x11/x_client_test_util.h"

namespace {

struct no_probe_t final : platform::i_permission_probe_t {
  bool granted(platform::permission_t) override { return true; }
};

struct remote_quit_test : ::testing::Test {
  void SetUp() override {
    if (QCoreApplication::instance() == nullptr) GTEST_SKIP() << "no X server for Qt";
    settings.add_layer(
        config::config_location_user,
        std::make_unique<config::config_file_layer_t>((dir.path() + "/user.conf").c_str(), false));
  }
  base::test::temp_dir_t dir;
  config::config_provider_t settings;
  ui::testing::table_texts_t texts;
  no_probe_t probe;
};

TEST_F(remote_quit_test, a_click_on_quit_from_an_xtest_device_asks_and_from_the_mouse_does_not) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "no X server";
  const auto origin = platform::make_x11_input_origin();
  ASSERT_NE(origin, nullptr);
  platform::test::x_client_t client;
  for (const bool injected : {true, false}) {
    SCOPED_TRACE(injected ? "xtest" : "mouse");
    std::vector<bool> quits;
    ui::desktop_shell_hooks_t hooks;
    hooks.input_origin = origin.get();
    ui::desktop_shell_t shell(texts, &settings, probe, {}, hooks);
    QObject::connect(&shell, &ui::desktop_shell_t::quit_asked,
                     [&](bool relaunch, bool) { quits.push_back(relaunch); });
    QMenu& menu = shell.app_menu();
    // Each menu where no earlier one was.
    menu.popup(injected ? QPoint(40, 40) : QPoint(300, 260));
    ASSERT_TRUE(ui::testing::run_events_until(
        [&] { return menu.windowHandle() != nullptr && menu.windowHandle()->isExposed(); }, 10000));
    QAction* quit = menu.findChild<QAction*>("tq.menu.osx_quit");
    ASSERT_NE(quit, nullptr);
    const QPoint at = menu.mapToGlobal(menu.actionGeometry(quit).center());
    // Onto the item from outside the menu, until the menu has seen it there.
    int moves = 0;
    ASSERT_TRUE(ui::testing::run_events_until(
        [&] {
          if (menu.activeAction() == quit) return true;
          client.xtest_motion(at.x(), at.y() + (++moves % 2 == 0 ? 0 : 200));
          return false;
        },
        10000));
    if (injected) {
      client.xtest_click();
    } else {
      ASSERT_TRUE(client.device_click());
    }
    ASSERT_TRUE(ui::testing::run_events_until(
        [&] { return shell.quit_question() != nullptr || !quits.empty(); }, 10000));
    EXPECT_EQ(shell.quit_question() != nullptr, injected);
    EXPECT_EQ(quits.empty(), injected);
  }
}

}  // namespace
