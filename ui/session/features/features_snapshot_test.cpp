// Pictures of the on-screen keyboard (plain, with Shift, with Option
// latched, with Fn) with the keycaps of a real US layout (the test's own
// Xvfb), and of the compose field over a session window (see
// scripts/ui_snapshots.sh).
#include <gtest/gtest.h>

#include <QInputMethodEvent>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <cstdlib>

#include "platform/xvfb_test_util.h"
#include "ui/session/features/keyboard_panel.h"
#include "ui/session/features/string_compose.h"
#include "ui/widgets/qt_app_test_util.h"
#include "ui/widgets/snapshot_test_util.h"

namespace {

using ui::testing::keep_snapshot;

void click(ui::key_view_t* key) {
  QTest::mouseClick(key, Qt::LeftButton, Qt::NoModifier, key->rect().center());
}

TEST(session_window_snapshot, keyboard_panel_in_its_modes) {
  platform::test::xvfb_server_t server("640x480x24");
  std::unique_ptr<platform::i_keycap_source_t> keycaps;
  if (server.running() && std::system("setxkbmap -layout us 2>/dev/null") == 0) {
    keycaps = platform::make_x11_keycap_source();
  }
  ui::keyboard_window_controller_t controller(keycaps.get(), [] { return nullptr; });
  controller.show();
  ui::keyboard_view_controller_t& keys = controller.keyboard();
  ASSERT_TRUE(ui::testing::run_events_until([&] { return controller.panel().isVisible(); }));
  keep_snapshot(controller.panel(), "keyboard_panel");
  click(keys.key_view(ui::mac_key_shift));
  keep_snapshot(controller.panel(), "keyboard_panel_shift");
  click(keys.key_view(ui::mac_key_shift));
  click(keys.key_view(ui::mac_key_option));
  keep_snapshot(controller.panel(), "keyboard_panel_option_latched");
  click(keys.key_view(ui::mac_key_option));
  click(keys.key_view(ui::mac_key_fn));
  keep_snapshot(controller.panel(), "keyboard_panel_fn");
}

TEST(session_window_snapshot, compose_field_over_a_session_window) {
  QLabel window;
  QImage picture(QSize(640, 400), QImage::Format_RGB32);
  {
    QPainter p(&picture);
    QLinearGradient sky(0, 0, 0, picture.height());
    sky.setColorAt(0, QColor(40, 90, 160));
    sky.setColorAt(1, QColor(20, 40, 80));
    p.fillRect(picture.rect(), sky);
    p.fillRect(QRect(80, 60, 420, 240), QColor(236, 236, 236));
  }
  window.setPixmap(QPixmap::fromImage(picture));
  window.resize(picture.size());
  window.show();
  ui::string_compose_t compose(&window);
  compose.set_layout(160);
  compose.start_editor();
  compose.field().setFocus();
  QInputMethodEvent composing(QStringLiteral("nǐ hǎo"), {});
  QCoreApplication::sendEvent(&compose.field(), &composing);
  QCoreApplication::processEvents();
  ASSERT_TRUE(compose.isVisible());
  keep_snapshot(window, "compose_field_over_session");
}

}  // namespace
