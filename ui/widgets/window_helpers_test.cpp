#include "ui/widgets/window_helpers.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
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
