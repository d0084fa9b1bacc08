#include "ui/widgets/small_widgets.h"

#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <functional>

#include "ui/widgets/qt_app_test_util.h"

namespace {

using ui::jump_heights;

TEST(small_widgets, the_jump_rises_lands_rises_less_and_lands_in_77_steps) {
  const std::vector<double> h = jump_heights();
  ASSERT_EQ(h.size(), 77u);
  EXPECT_EQ(h.back(), 0.0);
  std::vector<double> peaks;
  for (std::size_t i = 1; i + 1 < h.size(); ++i) {
    if (h[i] > 0 && h[i] >= h[i - 1] && h[i] >= h[i + 1]) peaks.push_back(h[i]);
  }
  ASSERT_EQ(peaks.size(), 2u);
  EXPECT_NEAR(peaks[0], 5.29, 1e-9);
  EXPECT_NEAR(peaks[1], 2.325, 1e-9);
  QVariantAnimation* animation = ui::make_jump_animation(nullptr);
  EXPECT_EQ(animation->duration(), 7700);
  EXPECT_EQ(animation->loopCount(), 1);
  EXPECT_DOUBLE_EQ(animation->endValue().toDouble(), -0.0);
  delete animation;
}

TEST(small_widgets, link_tooltips_stop_at_the_query_and_greys_are_fixed) {
  EXPECT_EQ(ui::url_tooltip(QUrl("https://help.example/a/b?utm=x&y=1")),
            QStringLiteral("https://help.example/a/b"));
  EXPECT_EQ(ui::url_tooltip(QUrl("https://help.example/a")),
            QStringLiteral("https://help.example/a"));
  EXPECT_EQ(ui::url_tooltip(QUrl()), QString());
  EXPECT_EQ(ui::grey_500(), QColor(85, 85, 85));
  EXPECT_EQ(ui::grey_800(), QColor(26, 26, 26));
  QFont font;
  EXPECT_GT(ui::text_width("wide text", font), ui::text_width("w", font));
}

TEST(small_widgets, a_link_label_underlines_on_hover_and_a_disabled_one_does_nothing) {
  ui::link_label_t link("Help");
  int clicks = 0;
  link.set_click_handler([&] { ++clicks; });
  link.set_link(QUrl("https://help.example/x?y=1"));
  EXPECT_EQ(link.toolTip(), QStringLiteral("https://help.example/x"));
  link.resize(80, 20);
  link.show();
  EXPECT_FALSE(link.font().underline());
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(&link, &enter);
  EXPECT_TRUE(link.font().underline());
  QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(clicks, 1);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&link, &leave);
  EXPECT_FALSE(link.font().underline());
  EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
  link.setEnabled(false);
  // No hand over a disabled link.
  EXPECT_EQ(link.cursor().shape(), Qt::ArrowCursor);
  QCoreApplication::sendEvent(&link, &enter);
  EXPECT_FALSE(link.font().underline());
  QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(clicks, 1);
  link.setEnabled(true);
  EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
  link.set_appearance(ui::link_label_t::underlined);
  QCoreApplication::sendEvent(&link, &leave);
  EXPECT_TRUE(link.font().underline());
}

TEST(small_widgets, date_templates_follow_the_locale_with_the_asked_hour_cycle) {
  const QDateTime when(QDate(2026, 3, 7), QTime(14, 5, 9));
  struct row_t {
    QLocale::Language language;
    QLocale::Territory territory;
    const char* pattern;
    const char* expected;
  };
  const row_t rows[] = {
      {QLocale::English, QLocale::UnitedStates, "HH.mm", "14:05"},
      {QLocale::German, QLocale::Germany, "HH.mm", "14:05"},
      {QLocale::Finnish, QLocale::Finland, "HH.mm", "14.05"},
      {QLocale::English, QLocale::UnitedStates, "hh:mm", "02:05 PM"},
      {QLocale::English, QLocale::UnitedStates, "jmm", "2:05 PM"},
      {QLocale::German, QLocale::Germany, "jmm", "14:05"},
      {QLocale::German, QLocale::Germany, "HHmmss", "14:05:09"},
  };
  for (const row_t& row : rows) {
    const QLocale locale(row.language, row.territory);
    EXPECT_EQ(ui::date_from_template(when, QString::fromLatin1(row.pattern), locale),
              QString::fromLatin1(row.expected))
        << row.pattern << " in " << locale.name().toStdString();
  }
  // Date fields give the locale's short date, before the time.
  const QLocale german(QLocale::German, QLocale::Germany);
  EXPECT_EQ(ui::date_from_template(when, QStringLiteral("yMMdd HHmm"), german),
            german.toString(when.date(), QLocale::ShortFormat) + QStringLiteral(" 14:05"));
  EXPECT_EQ(ui::date_from_template(when, QString(), german), QString());
}

TEST(small_widgets, a_filtered_list_keeps_passing_items_in_order_until_stopped) {
  const QList<int> items{5, 2, 8, 3, 9, 4};
  struct row_t {
    const char* name;
    std::function<bool(int, qsizetype, bool&)> keep;
    QList<int> expected;
  };
  const row_t rows[] = {
      {"odd", [](int item, qsizetype, bool&) { return item % 2 == 1; }, {5, 3, 9}},
      {"even indexes", [](int, qsizetype index, bool&) { return index % 2 == 0; }, {5, 8, 9}},
      {"none", [](int, qsizetype, bool&) { return false; }, {}},
      // The item that stops the walk still counts.
      {"stop at 3",
       [](int item, qsizetype, bool& stop) {
         stop = item == 3;
         return item > 2;
       },
       {5, 8, 3}},
  };
  for (const row_t& row : rows) EXPECT_EQ(ui::filtered(items, row.keep), row.expected) << row.name;
  EXPECT_TRUE(ui::filtered(QList<int>{}, rows[0].keep).isEmpty());
}

}  // namespace
