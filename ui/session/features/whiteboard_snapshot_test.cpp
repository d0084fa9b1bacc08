// A picture of the whiteboard palette at the top-right corner of a session
// panel that shows a remote screen.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/session/features/whiteboard_palette.h"
#include "ui/session/panel/panel_view.h"
#include "ui/widgets/english_table_test_util.h"
#include "ui/widgets/qt_app_test_util.h"
#include "ui/widgets/snapshot_test_util.h"

namespace {

// The palette is a separate window, so grabbing the session window leaves it out; it is grabbed on
// its own and painted in where it sits on screen. No session is set, so the panel just keeps the
// colour.
TEST(session_window_snapshot, whiteboard_palette_over_the_session_window) {
  ui::testing::table_texts_t texts(ui::testing::english_table());
  QWidget window;
  window.resize(1000, 560);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* panel = new ui::panel_view_t(texts);
  QImage remote(1000, 560, QImage::Format_RGB32);
  {
    QPainter painter(&remote);
    QLinearGradient sky(0, 0, 0, remote.height());
    sky.setColorAt(0, QColor(30, 60, 110));
    sky.setColorAt(1, QColor(110, 140, 180));
    painter.fillRect(remote.rect(), sky);
    painter.fillRect(QRect(80, 60, 460, 300), QColor(240, 240, 240));
  }
  auto* screen = new QLabel;
  screen->setPixmap(QPixmap::fromImage(remote));
  panel->stack().set_page(ui::content_mode_t::remote, screen);
  panel->stack().push(ui::content_mode_t::remote);
  layout->addWidget(panel);
  // The window is never shown, so the layout is run by hand: the palette's place depends on the
  // panel's width.
  layout->activate();

  ui::whiteboard_panel_t whiteboard(panel);
  whiteboard.show_whiteboard();
  ui::whiteboard_palette_t* palette = whiteboard.palette();
  ASSERT_NE(palette, nullptr);
  whiteboard.colour_changed(QColor(30, 160, 60));

  QImage picture = window.grab().toImage();
  QPainter painter(&picture);
  // From screen to window coordinates. Thirteen buttons of 28, twelve gaps of 2 and margins of 8
  // make 396, so in a window 1000 wide x comes to 604.
  const QPoint at = palette->pos() - window.mapToGlobal(QPoint(0, 0));
  painter.drawImage(at, palette->grab().toImage());
  painter.end();
  EXPECT_GT(at.x(), window.width() / 2);  // the top-right corner
  EXPECT_EQ(at.y(), 0);
  QLabel shown;
  shown.setPixmap(QPixmap::fromImage(picture));
  // The picture is in device pixels, the label's size in logical ones.
  shown.resize(picture.size() / picture.devicePixelRatio());
  ui::testing::keep_snapshot(shown, "session_whiteboard_palette");
}

}  // namespace
