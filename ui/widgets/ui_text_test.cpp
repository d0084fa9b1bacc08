#include "ui/widgets/ui_text.h"

#include <gtest/gtest.h>

#include "ui/widgets/qt_app_test_util.h"

namespace {

TEST(ui_text, placeholders_take_values_in_order_and_nothing_else_is_a_format) {
  struct case_t {
    const char* format;
    QStringList values;
    bool ok;
    const char* out;
  };
  const case_t cases[] = {
      {"plain", {}, true, "plain"},
      {"%s to %@", {"A", "B"}, true, "A to B"},
      {"100%% of %s", {"x"}, true, "100% of x"},
      {"%d %n %x stay", {}, true, "%d %n %x stay"},
      {"trailing %", {}, true, "trailing %"},
      {"value %s", {}, false, "value %s"},
      {"value", {"extra"}, false, "value"},
      {"%s %s", {"one"}, false, "%s %s"},
      // A value that looks like a placeholder is never filled again.
      {"%s and %s", {"%s", "b"}, true, "%s and b"},
  };
  for (const case_t& c : cases) {
    QString out;
    EXPECT_EQ(ui::fill_placeholders(QString::fromUtf8(c.format), c.values, out), c.ok) << c.format;
    EXPECT_EQ(out, QString::fromUtf8(c.out)) << c.format;
  }
}

TEST(ui_text, a_broken_translation_shows_the_key_and_values) {
  ui::testing::table_texts_t texts({{"tq.greet", "Hello %s"}, {"tq.bad", "Hello %s %s"}});
  EXPECT_EQ(ui::ui_text(texts, "tq.unknown"), QStringLiteral("tq.unknown"));
  EXPECT_EQ(ui::format_ui_text(texts, "tq.greet", {"Ada"}), QStringLiteral("Hello Ada"));
  EXPECT_EQ(ui::format_ui_text(texts, "tq.bad", {"Ada"}), QStringLiteral("tq.bad: Ada"));
}

}  // namespace
