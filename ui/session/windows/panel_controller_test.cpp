#include "ui/session/windows/panel_controller.h"

#include <gtest/gtest.h>

#include "base/files/temp_dir_test_util.h"
#include "config/store/file_layer.h"
#include "ui/widgets/qt_app_test_util.h"

namespace {

class panel_controller_test : public ::testing::Test {
 protected:
  platform::main_queue_t& queue = platform::main_queue();
  ui::testing::table_texts_t texts;
  ui::keyboard_grab_t grab{nullptr, nullptr};
  ui::panel_controller_t windows{
      [this] { return std::make_unique<ui::window_controller_t>(queue, texts, grab); }};
};

TEST_F(panel_controller_test, a_session_goes_to_the_active_window_unless_it_asks_for_its_own_tab) {
  // None was ever active: a new window, shown.
  ui::window_controller_t* first = windows.choose_window(0, "111");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(windows.windows().size(), 1u);
  EXPECT_TRUE(first->isVisible());
  // Without the flag the active window takes the next session.
  EXPECT_EQ(windows.choose_window(0, "222"), first);
  EXPECT_EQ(first->remote_address(), "222");
  // With it: a new window, and later the window of the same address even
  // when another one is active.
  ui::window_controller_t* own = windows.choose_window(ui::panel_flag_own_tab, "333");
  EXPECT_NE(own, first);
  EXPECT_EQ(windows.windows().size(), 2u);
  windows.set_active(first);
  EXPECT_EQ(windows.choose_window(ui::panel_flag_own_tab, "333"), own);
  EXPECT_EQ(windows.windows().size(), 2u);
  EXPECT_FALSE(windows.all_closed());
  first->close();
  own->close();
  EXPECT_TRUE(windows.all_closed());
}

TEST_F(panel_controller_test, a_new_window_takes_the_frame_the_last_one_was_left_with) {
  base::test::temp_dir_t dir;
  config::config_provider_t settings;
  settings.add_layer(config::config_location_user, std::make_unique<config::config_file_layer_t>(
                                                       (dir.path() + "/user.conf").c_str(), false));
  ui::window_controller_t left(queue, texts, grab);
  // Nothing saved yet: the window keeps its own size.
  const QSize own = left.size();
  left.restore_frame(&settings);
  EXPECT_EQ(left.size(), own);
  left.resize(523, 411);
  left.save_frame(&settings);
  ui::window_controller_t next(queue, texts, grab);
  next.restore_frame(&settings);
  EXPECT_EQ(next.size(), QSize(523, 411));
  // A frame that is not Qt's form changes nothing.
  ASSERT_TRUE(settings.set(config::config_location_user, "tq.ui.window_frame.v7frame", "AAAA"));
  ui::window_controller_t third(queue, texts, grab);
  third.restore_frame(&settings);
  EXPECT_EQ(third.size(), own);
}

}  // namespace
