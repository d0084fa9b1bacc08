#include "ui/widgets/colours.h"

#include <gtest/gtest.h>

namespace {

TEST(colours, the_table_holds_24_numbers_and_anything_else_is_clear) {
  const struct {
    int number;
    int r, g, b;
    float alpha;
  } cases[] = {
      {1, 160, 160, 160, 1.0f}, {2, 236, 28, 36, 1.0f},    {8, 255, 255, 255, 1.0f},
      {13, 223, 80, 0, 1.0f},   {15, 255, 255, 255, 0.7f}, {16, 52, 108, 204, 1.0f},
      {18, 19, 68, 156, 1.0f},  {21, 102, 102, 102, 1.0f}, {22, 242, 242, 242, 1.0f},
  };
  for (const auto& c : cases) {
    const QColor colour = ui::select_colour(c.number);
    EXPECT_EQ(colour.red(), c.r) << c.number;
    EXPECT_EQ(colour.green(), c.g) << c.number;
    EXPECT_EQ(colour.blue(), c.b) << c.number;
    EXPECT_NEAR(colour.alphaF(), c.alpha, 0.01) << c.number;
  }
  EXPECT_EQ(ui::select_colour(23), ui::select_colour(17));
  EXPECT_EQ(ui::select_colour(24), ui::select_colour(19));
  for (int outside : {0, -1, 25, 1000}) EXPECT_EQ(ui::select_colour(outside).alpha(), 0) << outside;
}

TEST(colours, a_square_picture_rounds_to_a_circle_and_a_wide_one_to_an_ellipse) {
  QImage square(40, 40, QImage::Format_ARGB32);
  square.fill(Qt::red);
  const QImage circle = ui::rounded_image(square);
  ASSERT_EQ(circle.size(), QSize(40, 40));
  EXPECT_EQ(circle.pixelColor(20, 20), QColor(Qt::red));
  EXPECT_EQ(circle.pixelColor(1, 1).alpha(), 0);
  EXPECT_EQ(circle.pixelColor(38, 38).alpha(), 0);
  EXPECT_EQ(circle.pixelColor(20, 1).red(), 255);

  const QImage ellipse = ui::rounded_image(square, QSize(80, 20));
  ASSERT_EQ(ellipse.size(), QSize(80, 20));
  EXPECT_EQ(ellipse.pixelColor(40, 10), QColor(Qt::red));
  EXPECT_EQ(ellipse.pixelColor(3, 3).alpha(), 0);
  EXPECT_EQ(ellipse.pixelColor(4, 10).alpha(), 255);
  EXPECT_TRUE(ui::rounded_image(QImage()).isNull());
}

TEST(colours, a_menu_icon_is_17_pixels_and_nothing_comes_of_no_picture) {
  QImage big(64, 32, QImage::Format_ARGB32);
  big.fill(Qt::blue);
  const QImage icon = ui::menu_icon(big);
  EXPECT_EQ(icon.size(), QSize(17, 17));
  EXPECT_EQ(icon.pixelColor(8, 8), QColor(Qt::blue));
  EXPECT_EQ(big.size(), QSize(64, 32));  // the given picture is left alone
  EXPECT_TRUE(ui::menu_icon(QImage()).isNull());
}

}  // namespace
