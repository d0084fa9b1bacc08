// Pictures of the session menus open over a session window, each drawn
// from the answers of a running session (see scripts/ui_snapshots.sh).
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/session/menus/fake_delegate_test_util.h"
#include "ui/session/menus/file_menu.h"
#include "ui/session/menus/session_menus.h"
#include "ui/session/toolbar/session_toolbar.h"
#include "ui/widgets/english_table_test_util.h"
#include "ui/widgets/qt_app_test_util.h"
#include "ui/widgets/snapshot_test_util.h"

namespace {

using ui::testing::keep_snapshot;

QPixmap desktop_picture(QSize size) {
  QImage picture(size, QImage::Format_RGB32);
  QPainter p(&picture);
  QLinearGradient sky(0, 0, 0, size.height());
  sky.setColorAt(0, QColor(40, 90, 160));
  sky.setColorAt(1, QColor(20, 40, 80));
  p.fillRect(picture.rect(), sky);
  p.fillRect(QRect(80, 60, 420, 240), QColor(236, 236, 236));
  return QPixmap::fromImage(picture);
}

TEST(session_window_snapshot, menus_open_over_a_session_window) {
  ui::testing::table_texts_t texts(ui::testing::english_table());
  ui::toolbar_numbers_t numbers;
  auto session = std::make_shared<ui::testing::fake_delegate_t>();
  session->system = 1;
  session->split = true;
  session->permissions[ui::menu_permission_block_input] = {true, false, false};
  session->permissions[ui::menu_permission_privacy] = {false, false, false};
  QGuiApplication::clipboard()->setText("text to type");

  ui::display_menu_t display(texts);
  ui::keyboard_menu_t keyboard(texts);
  ui::actions_menu_t actions(texts, [] { return ui::menu_switches_t{}; });
  ui::permissions_menu_t permissions(texts);
  ui::file_menu_t file(texts, [] { return ui::menu_switches_t{}; });
  for (ui::session_menu_t* m : std::initializer_list<ui::session_menu_t*>{
           &display, &keyboard, &actions, &permissions, &file})
    m->set_delegate(session);
  file.set_session_active(true);
  file.set_show_channels(true);
  file.show_monitor_buttons({{0, "Screen 1", true, true, {}}, {1, "Screen 2", true, false, {}}});

  QWidget window;
  window.resize(1100, 620);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  ui::session_menus_t menus{&display, &actions, &keyboard, &permissions, nullptr};
  auto* toolbar = new ui::session_toolbar_t(
      texts, numbers,
      [] {
        return ui::toolbar_switches_t{true, true, true, true, true};
      },
      menus);
  layout->addWidget(toolbar);
  auto* screen = new QLabel;
  screen->setPixmap(desktop_picture({1100, 580}));
  layout->addWidget(screen, 1);
  toolbar->update_items_for_setup(ui::setup_remote_screen);
  toolbar->set_remote_user("Ada Lovelace (123 456 789)");
  window.show();

  const struct {
    ui::session_menu_t* menu;
    const char* button;
    const char* name;
  } shots[] = {{&display, "DisplayButton", "session_menu_display"},
               {&keyboard, "KeyboardButton", "session_menu_keyboard"},
               {&actions, "ActionsButton", "session_menu_actions"},
               {&permissions, "PermissionsButton", "session_menu_permissions"},
               {&file, nullptr, "session_menu_file"}};
  for (const auto& shot : shots) {
    QPoint at(8, toolbar->height());
    if (shot.button != nullptr) {
      QToolButton* b = toolbar->button(shot.button);
      ASSERT_NE(b, nullptr) << shot.name;
      EXPECT_EQ(b->menu(), shot.menu) << shot.name;
      at = b->mapTo(&window, QPoint(0, b->height()));
    }
    shot.menu->popup(window.mapToGlobal(at));
    ASSERT_TRUE(ui::testing::run_events_until([&] { return shot.menu->isVisible(); }));
    ASSERT_GT(shot.menu->actions().size(), 5) << shot.name;
    QPixmap picture = window.grab();
    {
      QPainter p(&picture);
      p.drawPixmap(at, shot.menu->grab());
    }
    shot.menu->hide();
    QLabel shown;
    shown.setPixmap(picture);
    shown.resize(picture.size());
    keep_snapshot(shown, shot.name);
  }
}

}  // namespace
