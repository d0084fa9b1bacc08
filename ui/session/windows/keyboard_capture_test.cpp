#include "ui/session/windows/keyboard_capture.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QTest>
#include <QWindow>
#include <vector>

#include "ui/widgets/qt_app_test_util.h"

namespace {

constexpr quint32 x_a = 38;
constexpr quint32 x_right_super = 134;

class keyboard_capture_test : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(100, 100);
    window.show();
    ASSERT_NE(window.windowHandle(), nullptr);
  }
  // As the platform delivers a key: to the window first.
  void key(QEvent::Type type, quint32 x_code, Qt::KeyboardModifiers modifiers = {}) {
    QKeyEvent event(type, Qt::Key_A, modifiers, x_code, 0, 0, "a");
    QCoreApplication::sendEvent(window.windowHandle(), &event);
  }

  int grabs = 0;
  int releases = 0;
  ui::keyboard_grab_t grab{[this] { ++grabs; }, [this] { ++releases; }};
  std::vector<quint32> forwarded;
  QWidget window;
};

TEST_F(keyboard_capture_test, captured_keys_go_to_the_view_and_the_host_key_keeps_them_local) {
  ui::keyboard_capture_t capture(grab,
                                 [&](QKeyEvent* e) { forwarded.push_back(e->nativeScanCode()); });
  capture.capture(&window, {true, true});
  EXPECT_EQ(grab.count(), 1u);
  key(QEvent::KeyPress, x_a);
  key(QEvent::KeyPress, x_a, Qt::MetaModifier);  // forwarded: shortcuts are the peer's
  EXPECT_EQ(forwarded, (std::vector<quint32>{x_a, x_a}));
  key(QEvent::KeyPress, x_right_super);
  EXPECT_TRUE(capture.host_key_down());
  EXPECT_EQ(grab.count(), 0u);
  key(QEvent::KeyPress, x_a);
  key(QEvent::KeyRelease, x_right_super);
  EXPECT_EQ(grab.count(), 1u);
  key(QEvent::KeyRelease, x_a);
  EXPECT_EQ(forwarded, (std::vector<quint32>{x_a, x_a, x_a}));
  capture.release();
  EXPECT_EQ(grab.count(), 0u);
  key(QEvent::KeyPress, x_a);
  EXPECT_EQ(forwarded.size(), 3u);
  EXPECT_EQ(grabs, 2);
  EXPECT_EQ(releases, 2);
}

TEST_F(keyboard_capture_test, without_suppression_super_shortcuts_stay_local_and_nothing_grabs) {
  ui::keyboard_capture_t capture(grab,
                                 [&](QKeyEvent* e) { forwarded.push_back(e->nativeScanCode()); });
  capture.capture(&window, {false, false});
  key(QEvent::KeyPress, x_a, Qt::MetaModifier);
  key(QEvent::KeyPress, x_right_super);
  EXPECT_EQ(forwarded, std::vector<quint32>{x_right_super});
  EXPECT_EQ(grabs, 0);
  // Another window's keys are not this capture's.
  QWidget other;
  other.show();
  QKeyEvent event(QEvent::KeyPress, Qt::Key_A, {}, x_a, 0, 0, "a");
  QCoreApplication::sendEvent(other.windowHandle(), &event);
  EXPECT_EQ(forwarded.size(), 1u);
}

TEST_F(keyboard_capture_test, the_shared_grab_ends_with_the_last_capture_on_every_way_out) {
  auto first = std::make_unique<ui::keyboard_capture_t>(grab, nullptr);
  ui::keyboard_capture_t second(grab, nullptr);
  first->capture(&window, {true, false});
  first->capture(&window, {true, false});
  second.capture(&window, {true, false});
  EXPECT_EQ(grab.count(), 2u);
  EXPECT_EQ(grabs, 1);
  first.reset();
  EXPECT_EQ(grab.count(), 1u);
  EXPECT_EQ(releases, 0);
  second.release();
  second.release();
  EXPECT_EQ(grab.count(), 0u);
  EXPECT_EQ(releases, 1);
}

// The menus' shortcuts are Ctrl ones: while the keys go to the peer, a
// Ctrl combination is the peer's and fires no shortcut of the window.
TEST_F(keyboard_capture_test, ctrl_keys_sent_to_the_peer_fire_no_local_shortcut) {
  int copies = 0;
  QAction copy(QStringLiteral("Copy"), &window);
  copy.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  window.addAction(&copy);
  QObject::connect(&copy, &QAction::triggered, [&] { ++copies; });
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QTest::keyClick(window.windowHandle(), Qt::Key_C, Qt::ControlModifier);
  ASSERT_EQ(copies, 1);

  std::vector<int> keys;
  ui::keyboard_capture_t capture(grab, [&](QKeyEvent* e) {
    if (e->key() == Qt::Key_C) keys.push_back(e->type());
  });
  capture.capture(&window, {false, false});
  QTest::keyClick(window.windowHandle(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(keys, (std::vector<int>{QEvent::KeyPress, QEvent::KeyRelease}));
  // Super combinations stay the desktop's without suppression.
  keys.clear();
  copy.setShortcut(QKeySequence(Qt::META | Qt::Key_C));
  QTest::keyClick(window.windowHandle(), Qt::Key_C, Qt::MetaModifier);
  EXPECT_EQ(copies, 2);
  EXPECT_TRUE(keys.empty());
  copy.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  capture.release();
  QTest::keyClick(window.windowHandle(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(copies, 3);
}

}  // namespace
