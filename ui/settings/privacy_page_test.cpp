// The Privacy page through its real widgets on a real store: the frame's
// switch, width and colour text both ways.

#include "ui/settings/privacy_page.h"

#include <QColorSpace>

#include "base/strings/color.h"

#include "ui/settings/page_test_util.h"
#include "ui/widgets/snapshot_test_util.h"

namespace ui {
namespace {

class privacy_page_test : public testing::settings_store_test {
 protected:
  std::unique_ptr<privacy_page_t> page() {
    return testing::make_page<privacy_page_t>("tq.settings.privacy", store_context());
  }
  std::string user(const char* key) { return at(config::config_location_user, key); }
  static constexpr char colour_key[] = "tq.privacy.screen_frame.color.watched";
};

TEST_F(privacy_page_test, the_switch_is_on_only_for_mode_one) {
  const struct {
    const char* stored;
    bool on;
  } cases[] = {{nullptr, false}, {"1", true}, {"2", false}, {"0", false}};
  for (const auto& c : cases) {
    if (c.stored) set(config::config_location_user, "tq.privacy.screen_frame.mode", c.stored);
    auto p = page();
    EXPECT_EQ(p->enabled()->isChecked(), c.on) << (c.stored ? c.stored : "-");
  }
  auto p = page();
  p->enabled()->click();
  EXPECT_EQ(user("tq.privacy.screen_frame.mode"), "1");
  p->enabled()->click();
  EXPECT_EQ(user("tq.privacy.screen_frame.mode"), "0");
}

TEST_F(privacy_page_test, typed_widths_are_clamped_and_the_slider_writes_its_value) {
  auto p = page();
  EXPECT_EQ(p->width_field()->text(), QStringLiteral("5"));
  EXPECT_EQ(p->width_slider()->value(), 5);
  const struct {
    const char* typed;
    int stored;
  } cases[] = {{"12", 12},
               {"999", privacy_page_t::max_width},
               {"letters", privacy_page_t::min_width},
               {"  7px", 7},
               {"-3", privacy_page_t::min_width}};
  for (const auto& c : cases) {
    p->width_field()->setText(QString::fromUtf8(c.typed));
    emit p->width_field()->editingFinished();
    EXPECT_EQ(user("tq.privacy.screen_frame.width"), std::to_string(c.stored)) << c.typed;
    EXPECT_EQ(p->width_field()->text(), QString::number(c.stored)) << c.typed;
    EXPECT_EQ(p->width_slider()->value(), c.stored) << c.typed;
  }
  p->width_slider()->setValue(9);
  EXPECT_EQ(user("tq.privacy.screen_frame.width"), "9");
  EXPECT_EQ(p->width_field()->text(), QStringLiteral("9"));
}

TEST_F(privacy_page_test, colour_texts_are_read_in_both_forms_and_written_with_alpha) {
  const struct {
    const char* stored;
    QColor shown;
  } reads[] = {{nullptr, QColor(0xEF, 0x44, 0x3B, 0x80)},
               {"#102030", QColor(0x10, 0x20, 0x30, 255)},
               {"#a0b0c0d0", QColor(0xA0, 0xB0, 0xC0, 0xD0)}};
  for (const auto& c : reads) {
    if (c.stored) set(config::config_location_user, colour_key, c.stored);
    auto p = page();
    EXPECT_EQ(p->shown_colour(), c.shown) << (c.stored ? c.stored : "-");
  }
  auto p = page();
  const struct {
    QColor picked;
    const char* written;
  } writes[] = {{QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.5f), "#7F7F7F7F"},
                {QColor(1, 2, 254, 255), "#0102FEFF"},
                // Another model is stored by its sRGB components.
                {QColor::fromHsv(0, 255, 255, 128), "#FF000080"}};
  for (const auto& c : writes) {
    p->colour_changed(c.picked);
    EXPECT_EQ(user(colour_key), c.written);
    auto again = page();
    base::color_t back = base::color_t::parse(user(colour_key).c_str());
    EXPECT_EQ(again->shown_colour(), QColor(back.r, back.g, back.b, back.a));
  }
  // The button's picker is the same path; a cancel writes nothing.
  p->pick_colour = [](QWidget*, const QColor&) { return QColor(); };
  p->colour_button()->click();
  EXPECT_EQ(user(colour_key), "#FF000080");
  p->pick_colour = [](QWidget*, const QColor&) { return QColor(0, 0, 255, 255); };
  p->colour_button()->click();
  EXPECT_EQ(user(colour_key), "#0000FFFF");
}

TEST_F(privacy_page_test, a_colour_text_that_does_not_convert_shows_without_failing) {
  set(config::config_location_user, colour_key, "red");
  auto p = page();
  EXPECT_TRUE(p->colour_button()->isEnabled());
}

TEST_F(privacy_page_test, forced_values_disable_their_controls) {
  const struct {
    const char* key;
    const char* value;
  } forced[] = {{"tq.privacy.screen_frame.width", "3"},
                {colour_key, "#00FF0080"},
                {"tq.privacy.screen_frame.mode", "1"}};
  for (size_t i = 0; i < std::size(forced); ++i) {
    policy(forced[i].key, forced[i].value);
    auto p = page();
    EXPECT_FALSE(p->width_field()->isEnabled());
    EXPECT_FALSE(p->width_slider()->isEnabled());
    EXPECT_EQ(p->colour_button()->isEnabled(), i < 1);
    EXPECT_EQ(p->enabled()->isEnabled(), i < 2);
    if (i == 2) {
      EXPECT_EQ(p->width_field()->text(), QStringLiteral("3"));
      EXPECT_EQ(p->shown_colour(), QColor(0, 255, 0, 0x80));
      EXPECT_TRUE(p->enabled()->isChecked());
      p->show();
      testing::keep_snapshot(*p, "settings_privacy_forced");
    }
  }
}

}  // namespace
}  // namespace ui
