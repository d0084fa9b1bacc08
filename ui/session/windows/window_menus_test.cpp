// What a session window hands the menus: its session commands, which run
// on the session's thread through the claim's runner, and the calls after
// its content, a permission or the pointer over the remote screen changed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include "ui/session/toolbar/fake_controller_test_util.h"
#include "ui/session/windows/fake_session_test_util.h"
#include "ui/session/windows/window_controller.h"
#include "ui/widgets/qt_app_test_util.h"

namespace {

TEST(window_menus, commands_run_through_the_claim_and_hooks_follow_the_window) {
  ui::testing::table_texts_t texts;
  ui::keyboard_grab_t grab{nullptr, nullptr};
  ui::window_controller_t window{platform::main_queue(), texts, grab};
  ui::testing::fake_session_t session;
  ui::testing::fake_controller_t controller;
  std::vector<std::function<void()>> queued;
  int contents = 0;
  std::vector<bool> hovers;
  window.set_content_handler([&] { ++contents; });
  window.set_hover_handler([&](bool over) { hovers.push_back(over); });

  // Without a claim the pointer over the view changes nothing.
  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(&window.remote_view(), &enter);
  EXPECT_TRUE(hovers.empty());

  const std::uint64_t claim = window.claim(&session, &session, nullptr, [] {});
  ASSERT_TRUE(window.set_session_runner(claim, [&](std::function<void()> work) {
    queued.push_back(std::move(work));
    return true;
  }));
  ASSERT_TRUE(window.set_controller(claim, &controller));
  ASSERT_NE(window.menu_delegate(), nullptr);
  queued.clear();
  window.commands().set_quality_preset(2);
  window.commands().inject_key_down(116);
  EXPECT_EQ(queued.size(), 2U);
  for (auto& work : queued) work();
  EXPECT_EQ(session.count("key 116"), 1U);

  window.panel_view().stack().push(ui::content_mode_t::remote);
  EXPECT_EQ(window.content(), ui::content_mode_t::remote);
  EXPECT_EQ(contents, 1);
  QApplication::sendEvent(&window.remote_view(), &enter);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&window.remote_view(), &leave);
  EXPECT_EQ(hovers, (std::vector<bool>{true, false}));

  // Modifiers the view sent down: those let go since are forgotten, a held
  // one keeps its press.
  auto press = [&](quint32 code) {
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier, code, 0, 0);
    QApplication::sendEvent(&window.remote_view(), &key);
  };
  press(50);   // left shift
  press(134);  // right super
  EXPECT_EQ(window.remote_view().take_sent_modifiers(0x10), 0x12U);
  EXPECT_EQ(window.remote_view().take_sent_modifiers(0), 0x10U);
  EXPECT_EQ(window.remote_view().take_sent_modifiers(0), 0U);
  EXPECT_EQ(ui::remote_view_t::modifier_bits({37, 108, 105}), 0x41U);

  // Once the claim ends nothing more reaches its session.
  window.unclaim(claim);
  queued.clear();
  window.commands().set_quality_preset(0);
  EXPECT_TRUE(queued.empty());
  EXPECT_FALSE(window.set_session_runner(claim, nullptr));
}

}  // namespace
