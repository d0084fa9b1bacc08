// Pictures of a session window's toolbar and status strip in a running
// session, and of the tooltip an unavailable feature gives (see
// scripts/ui_snapshots.sh).

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

#include "ui/session/panel/panel_view.h"
#include "ui/session/panel/session_panel.h"
#include "ui/session/toolbar/feature_availability.h"
#include "ui/session/toolbar/session_toolbar.h"
#include "ui/widgets/english_table_test_util.h"
#include "ui/widgets/qt_app_test_util.h"
#include "ui/widgets/snapshot_test_util.h"
#include "ui/widgets/ui_text.h"

namespace {

using ui::testing::keep_snapshot;

// A stand-in for the peer's desktop.
QImage remote_desktop(QSize size) {
  QImage picture(size, QImage::Format_RGB32);
  QPainter p(&picture);
  QLinearGradient sky(0, 0, 0, size.height());
  sky.setColorAt(0, QColor(40, 90, 160));
  sky.setColorAt(1, QColor(20, 40, 80));
  p.fillRect(picture.rect(), sky);
  p.fillRect(QRect(60, 50, 360, 220), QColor(236, 236, 236));
  p.fillRect(QRect(60, 50, 360, 24), QColor(200, 200, 205));
  p.fillRect(QRect(0, size.height() - 28, size.width(), 28), QColor(30, 30, 30));
  return picture;
}

TEST(session_window_snapshot, toolbar_and_status_strip_in_a_running_session) {
  ui::testing::table_texts_t texts(ui::testing::english_table());
  ui::toolbar_numbers_t numbers;
  QWidget window;
  window.resize(1280, 560);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* toolbar = new ui::session_toolbar_t(texts, numbers, [] {
    return ui::toolbar_switches_t{true, true, true, true, true};
  });
  // What a real session window gives its toolbar: the buttons whose views
  // come later stay disabled.
  ui::session_toolbar_t::hooks_t hooks;
  hooks.toggle_recording = hooks.new_tab = hooks.account = [] {};
  hooks.channel_pressed = [](int) {};
  toolbar->set_hooks(hooks);
  layout->addWidget(toolbar);
  auto* view = new ui::panel_view_t(texts);
  auto* screen = new QLabel;
  screen->setPixmap(QPixmap::fromImage(remote_desktop({1280, 520})));
  view->stack().set_page(ui::content_mode_t::remote, screen);
  view->stack().push(ui::content_mode_t::remote);
  layout->addWidget(view, 1);
  toolbar->update_items_for_setup(ui::setup_remote_screen);
  toolbar->set_remote_user("Ada Lovelace (123 456 789)");
  toolbar->update_object("hasNetworkActivity", true);
  toolbar->update_object("hasDirectConnection", true);
  toolbar->update_object("hasSessionRecordingActivity", true);
  toolbar->update_object("receivedFiles", 1);
  toolbar->update_object("fileProgress", 45u);

  ui::feature_inputs_t in;
  in.has_panel = in.has_session = true;
  in.state = 2;
  in.primary_channel = 0;
  QString reason;
  const bool files = ui::feature_availability_t(in, texts).file_manager(&reason);
  toolbar->show_monitor_buttons(
      {{ui::channel_file_manager, files, reason, ui::ui_text(texts, "tq.menu.action.file_manager")},
       {0, true, "", ""},
       {1, true, "", ""}},
      0);
  toolbar->update_object("whitebordButton", QVariantMap{{"enabled", false}});
  window.show();
  ASSERT_TRUE(toolbar->status_cell().network_activity());
  keep_snapshot(window, "session_window_toolbar");
  keep_snapshot(toolbar->status_cell(), "session_status_strip");

  // The tooltip the unavailable file manager gives.
  QToolButton* fm = toolbar->channel_buttons().front();
  ASSERT_FALSE(fm->isEnabled());
  EXPECT_EQ(fm->toolTip(),
            QString::fromStdString(ui::testing::english_table()["tq.file_manager.not_supported"]));
  QToolTip::showText(fm->mapToGlobal(QPoint(4, fm->height())), fm->toolTip(), fm);
  QWidget* tip = nullptr;
  ASSERT_TRUE(ui::testing::run_events_until([&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->inherits("QTipLabel") && top->isVisible()) tip = top;
    }
    return tip != nullptr;
  }));
  keep_snapshot(*tip, "session_unavailable_feature_tooltip");
  QToolTip::hideText();
}

}  // namespace
