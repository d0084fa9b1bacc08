#include "ui/main/image_helpers.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/main/drawing_widgets.h"
#include "ui/main/qr_read_test_util.h"

namespace {

TEST(qr_code_image, codes_read_back_as_their_text) {
  for (const std::string& text :
       {std::string("123456789"), std::string("https://example.invalid/join?id=987654321"),
        std::string("Grüße \xe2\x9c\x93"), std::string(600, 'k')}) {
    const QImage image = ui::qr_code_image(text);
    ASSERT_FALSE(image.isNull()) << text;
    EXPECT_EQ(image.size(), QSize(512, 512));
    EXPECT_EQ(ui::testing::read_qr_codes(image), std::vector<std::string>{text}) << text;
  }
}

TEST(qr_code_image, a_text_too_long_for_any_code_gives_no_picture) {
  EXPECT_TRUE(ui::qr_code_image(std::string(8000, 'x')).isNull());
}

TEST(valid_email, plausible_addresses_pass) {
  const struct {
    const char* text;
    bool expected;
  } rows[] = {
      {"ada@example.org", true}, {"a@b.co", true}, {"a.b@c.d.museum", true}, {"a@b.c", false},
      {"a@b.", false},           {"a@bco", false}, {"@b.co", false},         {"a@.co", false},
      {"ab.co", false},          {"", false},      {"a@b.c1", false},        {"x y@z.de", true}};
  for (const auto& row : rows) EXPECT_EQ(ui::valid_email(row.text), row.expected) << row.text;
}

TEST(valid_email, a_huge_paste_is_refused_without_running_the_matcher) {
  std::string longest = std::string(ui::max_email_length - 7, 'a') + "@ex.org";
  EXPECT_TRUE(ui::valid_email(longest));
  // Long enough to exhaust the stack inside the matcher's recursion.
  const std::string huge = std::string(2000000, 'a') + "@example.org";
  EXPECT_FALSE(ui::valid_email(huge));
}

TEST(image_helpers, tint_inset_swatch_and_resize) {
  QImage shape(10, 10, QImage::Format_ARGB32_Premultiplied);
  shape.fill(Qt::transparent);
  shape.setPixelColor(5, 5, QColor(0, 0, 0, 255));
  const QImage tinted = ui::tinted_image(shape, QColor(0, 168, 25));
  EXPECT_EQ(tinted.pixelColor(5, 5), QColor(0, 168, 25));
  EXPECT_EQ(tinted.pixelColor(0, 0).alpha(), 0);

  const QImage inset = ui::image_with_inset(shape, 3);
  EXPECT_EQ(inset.size(), QSize(16, 16));
  EXPECT_EQ(inset.pixelColor(8, 8).alpha(), 255);
  EXPECT_EQ(inset.pixelColor(1, 1).alpha(), 0);

  EXPECT_EQ(ui::swatch_image(Qt::red, {4, 3}).pixelColor(3, 2), QColor(Qt::red));
  EXPECT_EQ(ui::resized_image(shape, {20, 30}).size(), QSize(20, 30));
  EXPECT_TRUE(ui::resized_image(QImage(), {20, 30}).isNull());
  EXPECT_TRUE(ui::resized_image(shape, {ui::max_picture_side + 1, 2}).isNull());
  EXPECT_TRUE(ui::swatch_image(Qt::red, {100000, 100000}).isNull());
}

TEST(image_helpers, the_overlay_inverts_the_base_for_the_dark_appearance) {
  QImage base(8, 8, QImage::Format_ARGB32);
  base.fill(QColor(10, 20, 30, 255));
  QImage mark(2, 2, QImage::Format_ARGB32);
  mark.fill(QColor(200, 0, 0, 255));
  const QImage light = ui::overlay_image(mark, base, QRect(0, 0, 2, 2), false);
  const QImage dark = ui::overlay_image(mark, base, QRect(0, 0, 2, 2), true);
  EXPECT_EQ(light.pixelColor(5, 5), QColor(10, 20, 30));
  EXPECT_EQ(dark.pixelColor(5, 5), QColor(245, 235, 225));
  EXPECT_EQ(dark.pixelColor(1, 1), QColor(200, 0, 0));
  EXPECT_TRUE(ui::overlay_image(mark, QImage(), QRect(), false).isNull());
}

TEST(image_helpers, client_colours_and_the_link_icon) {
  EXPECT_EQ(ui::client_colour(123456789, false), QColor(56, 64, 141));
  EXPECT_EQ(ui::client_colour(123456789, true), QColor(93, 107, 235));
  EXPECT_EQ(ui::client_colour(12345, true), QColor(144, 144, 144));
  EXPECT_EQ(ui::client_colour(123456789, false), ui::client_colour(123456789u + 999999999u, false));
  const QImage icon = ui::link_file_icon(123456789, QImage());
  ASSERT_EQ(icon.size(), QSize(256, 256));
  // 135 degrees: from the dim colour at the bottom right to the bright one
  // at the top left.
  EXPECT_EQ(icon.pixelColor(255, 255).rgb(), QColor(56, 64, 141).rgb());
  EXPECT_NEAR(icon.pixelColor(0, 0).blue(), 235, 3);
  ui::client_gradient_view_t view;
  view.resize(100, 100);
  view.set_client_id(123456789);
  const QImage drawn = view.grab().toImage();
  EXPECT_NEAR(drawn.pixelColor(0, 0).blue(), 235, 4);
  EXPECT_NEAR(drawn.pixelColor(99, 99).blue(), 141, 4);
}

}  // namespace
