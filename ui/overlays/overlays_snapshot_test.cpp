// A picture of the controlled machine's screen while it is controlled: the
// frame of a watched screen, the remote user's pointer with its name and a
// click pulse, and a whiteboard shape, each drawn by its own overlay view
// over a desktop.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>

#include "ui/overlays/overlay_window.h"
#include "ui/overlays/whiteboard_screens.h"
#include "ui/widgets/snapshot_test_util.h"

namespace ui {
namespace {

// What the view draws, over a transparent picture of its size.
QImage drawn(overlay_view_t& view) {
  QImage layer(view.size(), QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  view.render(&layer, QPoint(), QRegion(), QWidget::DrawChildren);
  return layer;
}

TEST(overlays_snapshot, the_screen_with_frame_pointer_label_and_a_shape) {
  const QSize size(1024, 640);
  QImage desktop(size, QImage::Format_ARGB32_Premultiplied);
  {
    QPainter painter(&desktop);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(40, 70, 120));
    sky.setColorAt(1, QColor(120, 150, 190));
    painter.fillRect(desktop.rect(), sky);
    painter.fillRect(QRect(120, 90, 520, 340), QColor(245, 245, 245));
    painter.fillRect(QRect(120, 90, 520, 28), QColor(200, 205, 215));
  }

  std::int64_t now = 0;
  overlay_view_t frame;
  frame.resize(size);
  frame.set_defer([](int, std::function<void()> work) { work(); });
  overlay_view_t::description_t watched;
  watched.width = 5;
  watched.colour = QColor(0xEF, 0x44, 0x3B, 0x80);
  frame.create_object(watched, overlay_view_t::kind_frame);

  overlay_view_t pointer;
  pointer.resize(size);
  pointer.set_clock([&now] { return now; });
  overlay_view_t::description_t user;
  user.title = QStringLiteral("Ada Lovelace");
  user.colour = QColor::fromRgbF(0.3f, 0.3f, 1.0f);
  pointer.create_object(user, overlay_view_t::kind_cursor);
  pointer.show_object(true);
  pointer.update_position(QPoint(430, 260));
  overlay_view_t::description_t click;
  click.animate_click = true;
  click.frame = QRect(410, 240, 40, 40);
  click.colour = *user.colour;
  pointer.action(click, overlay_view_t::kind_cursor);
  now = overlay_view_t::pulse_half_ms / 2;

  whiteboard_screens_t screens(
      {platform::monitor_t{1, "screen_1", {0, 0, 1024, 640}, true}},
      [](int w, int h) { return platform::make_memory_render_surface(w, h); }, false);
  screens.clear();
  screens.draw_rect({180, 160}, {400, 300}, 0xFF3B44EFu);
  screens.fill_arrow({520, 380}, {700, 470}, 0xFF00C000u);
  screens.show();
  overlay_view_t board;
  board.resize(size);
  board.set_picture(screens.picture(0));

  QPainter painter(&desktop);
  for (overlay_view_t* view : {&board, &frame, &pointer}) painter.drawImage(0, 0, drawn(*view));
  painter.end();
  QLabel shown;
  shown.setPixmap(QPixmap::fromImage(desktop));
  shown.resize(size);
  ui::testing::keep_snapshot(shown, "controlled_screen_overlays");
  // The frame's ring and the shape's outline are on the picture.
  EXPECT_EQ(QColor(desktop.pixel(2, 300)).red() > 150, true);
  EXPECT_NE(desktop.pixel(180, 230), QImage(size, QImage::Format_ARGB32).pixel(0, 0));
}

}  // namespace
}  // namespace ui
