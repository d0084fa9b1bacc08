#include "ui/widgets/window_helpers.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "ui/widgets/qt_app_test_util.h"

namespace {

using ui::testing::run_events_until;

TEST(window_helpers, alert_shows_translated_texts_and_answers_the_pressed_button_once) {
  ui::testing::table_texts_t texts(
      {{"tq.t", "Title"}, {"tq.m", "Message"}, {"tq.ok", "OK"}, {"tq.no", "No"}});
  QWidget window;
  window.show();
  std::vector<int> answers;
  QPointer<QMessageBox> box = ui::show_alert(&window, texts, {"tq.t", "tq.m", {"tq.ok", "tq.no"}},
                                             [&](int index) { answers.push_back(index); });
  ASSERT_TRUE(box);
  EXPECT_EQ(box->windowTitle(), QStringLiteral("Title"));
  EXPECT_EQ(box->text(), QStringLiteral("Message"));
  EXPECT_EQ(box->windowModality(), Qt::WindowModal);
  ASSERT_EQ(box->buttons().size(), 2);
  QAbstractButton* no = nullptr;
  for (QAbstractButton* b : box->buttons()) {
    if (b->text() == QStringLiteral("No")) no = b;
  }
  ASSERT_NE(no, nullptr);
  EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("OK"));
  QTest::mouseClick(no, Qt::LeftButton);
  EXPECT_TRUE(run_events_until([&] { return box.isNull(); }));
  EXPECT_EQ(answers, std::vector<int>{1});
}

TEST(window_helpers, alert_closed_without_a_button_answers_minus_one) {
  ui::testing::table_texts_t texts;
  std::vector<int> answers;
  QPointer<QMessageBox> box = ui::show_alert(nullptr, texts, {"tq.t", "tq.m", {"tq.ok"}},
                                             [&](int index) { answers.push_back(index); });
  EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(box->text(), QStringLiteral("tq.m"));
  box->reject();
  EXPECT_TRUE(run_events_until([&] { return box.isNull(); }));
  EXPECT_EQ(answers, std::vector<int>{-1});
}

TEST(window_helpers, sheet_is_modal_to_its_window_and_popup_sits_below_its_anchor) {
  QWidget window;
  auto* anchor = new QPushButton("anchor", &window);
  anchor->setGeometry(30, 40, 80, 20);
  window.resize(300, 200);
  window.show();
  QPointer<QDialog> sheet = ui::open_sheet(anchor, new QLabel("content"));
  EXPECT_EQ(sheet->parentWidget(), &window);
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  EXPECT_TRUE(sheet->isVisible());
  sheet->close();
  EXPECT_TRUE(run_events_until([&] { return sheet.isNull(); }));

  const QPoint before = anchor->mapToGlobal(QPoint(0, 20));
  QPointer<QWidget> popup = ui::show_popup(new QLabel("popup"), anchor);
  EXPECT_TRUE(popup->windowFlags() & Qt::Popup);
  // The offscreen platform gives every window, popups too, a frame of 2.
  const QPoint offset = popup->geometry().topLeft() - before;
  EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << "," << offset.y();
  popup->close();
  EXPECT_TRUE(run_events_until([&] { return popup.isNull(); }));
}

}  // namespace

TEST(window_helpers, a_window_is_shown_inside_the_screens_available_area) {
  const QRect area(0, 0, 1600, 1000);
  const struct {
    QRect frame;
    QRect placed;
  } cases[] = {
      {{100, 100, 400, 300}, {100, 100, 400, 300}},  // already inside
      {{300, 900, 420, 480}, {300, 520, 420, 480}},  // below the bottom edge
      {{1500, -50, 420, 480}, {1180, 0, 420, 480}},  // right and above
      {{-10, 10, 2000, 1200}, {0, 0, 1600, 1000}},   // larger than the screen
  };
  for (const auto& c : cases) EXPECT_EQ(ui::placed_inside(c.frame, area), c.placed) << c.frame.y();

  // Through the window itself: centred on its parent the first time, where
  // it was last afterwards unless that is off the screen.
  QWidget parent;
  parent.resize(300, 200);
  parent.move(40, 40);
  parent.show();
  QWidget window;
  window.resize(200, 100);
  ui::show_placed(window, &parent);
  const QRect screen = window.screen()->availableGeometry();
  EXPECT_TRUE(screen.contains(window.frameGeometry()));
  EXPECT_LE((window.frameGeometry().center() - parent.frameGeometry().center()).manhattanLength(),
            8);
  window.hide();
  window.move(screen.left() + 10, screen.top() + 20);
  ui::show_placed(window, &parent);
  EXPECT_EQ(window.pos(), QPoint(screen.left() + 10, screen.top() + 20));
  window.hide();
  window.move(screen.left() + 10, screen.bottom() - 10);
  ui::show_placed(window, &parent);
  EXPECT_TRUE(screen.contains(window.frameGeometry()));
}
