#include "ui/settings/page_widgets.h"

#include <gtest/gtest.h>

#include <QTest>

namespace ui {
namespace {

TEST(colour_button, a_pressed_button_shows_its_colour_at_half_opacity) {
  colour_button_t button("Go");
  button.background = QColor(10, 20, 30);
  button.resize(80, 24);
  EXPECT_EQ(button.current_fill().alpha(), 255);
  button.setDown(true);
  EXPECT_NEAR(button.current_fill().alphaF(), 0.5, 0.01);
  EXPECT_EQ(button.current_fill().rgb(), QColor(10, 20, 30).rgb());
  EXPECT_FALSE(button.grab().isNull());
}

TEST(section_box, draws_its_rule_under_the_title) {
  section_box_t box("Title");
  box.line_colour = Qt::red;
  box.line_width = 2;
  box.resize(200, 80);
  const QImage picture = box.grab().toImage();
  bool red = false;
  for (int y = 0; y < picture.height() && !red; ++y) {
    red = picture.pixelColor(100, y) == QColor(Qt::red);
  }
  EXPECT_TRUE(red);
}

}  // namespace
}  // namespace ui
