/*
 * Drives the logout sheet by calling tick() directly, with a fake list of windows and a ticker
 * that never fires, so no test waits for real seconds. Answers are collected in order, which shows
 * both their value and that each sheet gives one. The last test uses real windows on an X server
 * instead.
 */
#include "ui/accept/waiting_other_apps.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTest>
#include <algorithm>

#include "ui/widgets/qt_app_test_util.h"

namespace ui {
namespace {

using ui::testing::run_events_until;

class fake_stack_t : public platform::i_window_stack_t {
 public:
  bool topmost_at(std::uint64_t, std::int32_t, std::int32_t) override { return false; }
  bool has_focus(std::uint64_t) override { return false; }
  std::vector<std::uint64_t> closable_windows(std::uint64_t except) override {
    std::vector<std::uint64_t> out = open;
    // Leaves the sheet's own window out, which is what the sheet relies on to reach an empty list.
    std::erase(out, except);
    return out;
  }
  bool ask_to_close(std::uint64_t window) override {
    asked.push_back(window);
    return true;
  }
  std::vector<std::uint64_t> open;
  std::vector<std::uint64_t> asked;
};

class hand_ticker_t : public i_second_ticker_t {
 public:
  // The tick is dropped, so time moves when a test calls tick().
  void start(std::function<void()>) override { ++starts; }
  void stop() override { ++stops; }
  int starts = 0;
  int stops = 0;
};

class waiting_other_apps_test : public ::testing::Test {
 protected:
  // Each call replaces the sheet with a fresh, unanswered one, while answers_ carries on across
  // them. Window 9 stands for the accept window.
  waiting_other_apps_t& sheet(std::uint64_t own = 9) {
    sheet_ = std::make_unique<waiting_other_apps_t>(texts_, stack_, own,
                                                    std::make_unique<hand_ticker_t>(), nullptr);
    sheet_->answered = [this](bool quit) { answers_.push_back(quit); };
    return *sheet_;
  }
  ui::testing::table_texts_t texts_;
  fake_stack_t stack_;
  std::vector<bool> answers_;
  std::unique_ptr<waiting_other_apps_t> sheet_;
};

TEST_F(waiting_other_apps_test, with_nothing_else_open_the_first_tick_ends_the_wait) {
  stack_.open = {9};  // the accept window itself
  sheet().tick();
  EXPECT_EQ(answers_, std::vector<bool>{true});
  EXPECT_TRUE(stack_.asked.empty());
}

TEST_F(waiting_other_apps_test, open_windows_are_asked_to_close_once_at_the_third_tick) {
  // Window 9 is not counted, hence the (2) below. The first two ticks run with ticks_ at 0 and 1,
  // the third finds 2 and asks windows 1 and 2, and the fourth finds 3 and asks nobody.
  stack_.open = {1, 2, 9};
  waiting_other_apps_t& s = sheet();
  s.tick();
  s.tick();
  EXPECT_TRUE(stack_.asked.empty());
  EXPECT_EQ(s.message()->text().toStdString(), "tq.dlg.osx_logout.warning.msg (2)");
  s.tick();
  EXPECT_EQ(stack_.asked, (std::vector<std::uint64_t>{1, 2}));
  s.tick();
  EXPECT_EQ(stack_.asked.size(), 2u) << "asked once";
  EXPECT_TRUE(answers_.empty());
  stack_.open = {9};
  s.tick();
  EXPECT_EQ(answers_, std::vector<bool>{true});
}

TEST_F(waiting_other_apps_test, cancel_answers_no_and_stops_the_ticks) {
  stack_.open = {1};
  waiting_other_apps_t& s = sheet();
  s.cancel_logout();
  // Both calls after the cancel stop at done_, so no second answer is added.
  s.tick();
  s.quit_now();
  EXPECT_EQ(answers_, std::vector<bool>{false});
  EXPECT_TRUE(stack_.asked.empty());
}

TEST_F(waiting_other_apps_test, escape_or_closing_the_sheet_cancels) {
  stack_.open = {1};
  for (const bool by_escape : {true, false}) {
    waiting_other_apps_t& s = sheet();
    // Shown first because a dialog turns close() into reject() only while it is visible.
    s.show();
    if (by_escape) {
      QTest::keyClick(&s, Qt::Key_Escape);
    } else {
      s.close();
    }
  }
  EXPECT_EQ(answers_, (std::vector<bool>{false, false}));
}

TEST(waiting_other_apps_x11, another_programs_window_gets_a_polite_close) {
  // The X11 window list needs a real X server, so other Qt platforms skip the test.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "no X server";
  std::unique_ptr<platform::i_window_stack_t> stack = platform::make_x11_window_stack();
  ASSERT_TRUE(stack);
  QWidget own;
  own.setGeometry(10, 10, 100, 80);
  own.show();
  // Belongs to this same process, but since only own_id is left out, it serves as the other
  // program's window.
  QWidget other;
  other.setGeometry(200, 10, 100, 80);
  other.show();
  // Both windows must be on the screen before the server's list can be expected to hold them.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&own));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  const auto own_id = static_cast<std::uint64_t>(own.winId());
  const auto other_id = static_cast<std::uint64_t>(other.winId());
  std::vector<std::uint64_t> open = stack->closable_windows(own_id);
  EXPECT_NE(std::find(open.begin(), open.end(), other_id), open.end());
  EXPECT_EQ(std::find(open.begin(), open.end(), own_id), open.end());
  ASSERT_TRUE(stack->ask_to_close(other_id));
  // The request comes back as an event, so Qt's loop has to run before the window closes.
  EXPECT_TRUE(run_events_until([&] { return !other.isVisible(); }));
  EXPECT_TRUE(own.isVisible());
}

}  // namespace
}  // namespace ui
