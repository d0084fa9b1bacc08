#include "ui/main/drawing_widgets.h"

#include <gtest/gtest.h>

#include <QLabel>

namespace {

// The view's own drawing over nothing.
QImage picture_of(QWidget& widget) {
  QImage picture(widget.size(), QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  widget.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
  return picture;
}

TEST(status_dot, the_state_picks_the_colour_and_unknown_states_read_as_zero) {
  ui::status_dot_t dot;
  dot.resize(20, 20);
  dot.set_status(2);
  QImage shown = picture_of(dot);
  EXPECT_EQ(shown.pixelColor(10, 10).green(), 255);
  EXPECT_EQ(shown.pixelColor(10, 10).red(), 0);
  // Fading to nothing at the smaller half side.
  EXPECT_LT(shown.pixelColor(10, 1).alpha(), 60);
  dot.set_status(3);
  shown = picture_of(dot);
  EXPECT_EQ(shown.pixelColor(10, 10).alpha(), 0);
  dot.set_status(9);
  EXPECT_EQ(dot.status(), 0);
}

TEST(aspect_fill_view, the_picture_fills_the_frame_centred) {
  EXPECT_EQ(ui::aspect_fill_view_t::source_rect({200, 100}, {100, 100}), QRectF(50, 0, 100, 100));
  EXPECT_EQ(ui::aspect_fill_view_t::source_rect({100, 200}, {50, 50}), QRectF(0, 50, 100, 100));
  EXPECT_TRUE(ui::aspect_fill_view_t::source_rect({}, {50, 50}).isNull());
}

TEST(left_flow_layout, rows_pack_from_the_left_and_are_not_stretched) {
  QWidget host;
  auto* layout = new ui::left_flow_layout_t(&host);
  layout->setContentsMargins(10, 0, 10, 0);
  layout->setSpacing(5);
  std::vector<QWidget*> tiles;
  for (int i = 0; i < 5; ++i) {
    auto* tile = new QLabel(&host);
    tile->setFixedSize(50, 30);
    layout->addWidget(tile);
    tiles.push_back(tile);
  }
  layout->setGeometry(QRect(0, 0, 180, 200));
  // 10 + 50 + 5 + 50 + 5 + 50 = 170 fits in 180; the fourth wraps.
  EXPECT_EQ(tiles[0]->geometry(), QRect(10, 0, 50, 30));
  EXPECT_EQ(tiles[1]->geometry(), QRect(65, 0, 50, 30));
  EXPECT_EQ(tiles[2]->geometry(), QRect(120, 0, 50, 30));
  EXPECT_EQ(tiles[3]->geometry(), QRect(10, 35, 50, 30));
  EXPECT_EQ(tiles[4]->geometry(), QRect(65, 35, 50, 30));
  EXPECT_EQ(layout->heightForWidth(180), 65);
}

}  // namespace
