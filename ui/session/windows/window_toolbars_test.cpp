#include <gtest/gtest.h>

#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "ui/session/toolbar/fake_controller_test_util.h"
#include "ui/session/windows/fake_session_test_util.h"
#include "ui/session/windows/window_controller.h"
#include "ui/widgets/qt_app_test_util.h"

namespace {

using ui::content_mode_t;

class window_toolbars_test : public ::testing::Test {
 protected:
  void SetUp() override {
    toolbar = new ui::session_toolbar_t(texts, numbers, [] {
      return ui::toolbar_switches_t{true, true, true, true, true};
    });
    window.set_session_toolbar(toolbar);
    idle_toolbar = new QToolBar;
    window.set_idle_page(new QWidget, idle_toolbar);
    window.resize(1600, 600);
    window.show();
  }

  platform::main_queue_t& queue = platform::main_queue();
  ui::testing::table_texts_t texts;
  ui::keyboard_grab_t grab{nullptr, nullptr};
  ui::toolbar_numbers_t numbers;
  ui::window_controller_t window{queue, texts, grab};
  ui::session_toolbar_t* toolbar = nullptr;
  QToolBar* idle_toolbar = nullptr;
};

TEST_F(window_toolbars_test, the_panel_toolbar_shows_without_a_session_and_the_session_one_with) {
  EXPECT_TRUE(idle_toolbar->isVisible());
  EXPECT_FALSE(toolbar->isVisible());
  const struct {
    content_mode_t mode;
    int setup;
  } rows[] = {{content_mode_t::dialog, ui::setup_dialog},
              {content_mode_t::remote, ui::setup_remote_screen},
              {content_mode_t::file_manager, ui::setup_side_view},
              {content_mode_t::vpn, ui::setup_side_view}};
  for (const auto& row : rows) {
    window.panel_view().stack().push(row.mode);
    EXPECT_FALSE(idle_toolbar->isVisible());
    EXPECT_TRUE(toolbar->isVisible());
    EXPECT_EQ(toolbar->recent_setup(), row.setup);
  }
  // The session went: the window shows the panel again.
  window.panel_view().stack().reset();
  EXPECT_TRUE(idle_toolbar->isVisible());
  EXPECT_FALSE(toolbar->isVisible());
}

TEST_F(window_toolbars_test, the_title_names_the_remote_user_and_disconnect_ends_the_session) {
  ui::testing::fake_session_t session;
  window.claim(&session, &session, nullptr, [] {});
  window.panel_view().stack().push(content_mode_t::remote);
  window.panel_view().setWindowTitle("Ada (123 456 789)");
  EXPECT_EQ(toolbar->status_cell().remote_user(), "Ada (123 456 789)");
  QTest::mouseClick(&toolbar->status_cell().disconnect_button(), Qt::LeftButton);
  EXPECT_EQ(session.count("close 11"), 1u);
}

TEST_F(window_toolbars_test, the_feature_buttons_follow_the_session_and_its_permissions) {
  ui::testing::fake_session_t session;
  ui::testing::fake_controller_t controller;
  const std::uint64_t claim = window.claim(&session, &session, nullptr, [] {});
  window.panel_view().stack().push(content_mode_t::remote);
  QToolButton& chat = *toolbar->button("ChatButton");
  QToolButton& board = *toolbar->button("WhiteboardButton");
  // No session's answers yet: nothing is available.
  EXPECT_FALSE(chat.isEnabled());
  ASSERT_TRUE(window.set_controller(claim, &controller));
  EXPECT_TRUE(chat.isEnabled());
  EXPECT_FALSE(board.isEnabled());
  controller.words_[app::permission_whiteboard] =
      app::permission_state_t(app::permission_allowed | app::permission_supported);
  window.panel_view().permission_changed(app::permission_whiteboard);
  EXPECT_TRUE(board.isEnabled());
  // A claim that no longer holds gives no controller; the session's end
  // leaves nothing available.
  EXPECT_FALSE(window.set_controller(claim + 1, &controller));
  window.unclaim(claim);
  window.refresh_feature_buttons();
  EXPECT_FALSE(chat.isEnabled());
  EXPECT_FALSE(board.isEnabled());
}

}  // namespace
