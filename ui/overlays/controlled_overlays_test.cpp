// The backend's overlays as its sessions drive them: a session's router
// reaches the board as its own peer, a session's watched monitor shows the
// frames, and a change of the monitors makes the screens anew with the
// shapes kept; a recording session's frame goes with the session.

#include "ui/overlays/controlled_overlays.h"

#include <gtest/gtest.h>

#include "platform/display/monitors_test_util.h"
#include "ui/overlays/overlay_settings_test_util.h"
#include "ui/widgets/qt_app_test_util.h"

namespace ui {
namespace {

class controlled_overlays_test : public ::testing::Test {
 protected:
  void SetUp() override {
    auto source = std::make_unique<platform::test::scripted_monitor_source_t>();
    source_ = source.get();
    source_->set({platform::test::make_monitor(1, {0, 0, 640, 480}, true),
                  platform::test::make_monitor(2, {640, 0, 1280, 480})});
    controlled_overlays_t::env_t env;
    env.settings = &settings_.provider;
    env.monitors = std::move(source);
    env.whiteboard_available = [] { return true; };  // the tests may run as root
    overlays_ = std::make_unique<controlled_overlays_t>(std::move(env));
  }

  ui::testing::overlay_settings_t settings_;
  platform::test::scripted_monitor_source_t* source_ = nullptr;
  std::unique_ptr<controlled_overlays_t> overlays_;
};

TEST_F(controlled_overlays_test, a_session_router_draws_as_its_own_peer) {
  auto mine = overlays_->whiteboard_for(5);
  auto theirs = overlays_->whiteboard_for(6);
  app::whiteboard_router_t router(*mine);
  app::whiteboard_router_t other(*theirs);
  router.on_tool(app::dt_filled_rect, true);
  router.on_stroke_start(0xFF0000FFu, {700, 10}, true, {0, 0});
  mine->pointer({800, 100});
  EXPECT_TRUE(overlays_->board().is_drawing(5));
  router.on_stroke_end({800, 100}, false, {0, 0});
  EXPECT_FALSE(overlays_->board().is_drawing(5));
  other.on_tool(app::dt_line, true);
  other.on_stroke_start(0xFF00FF00u, {10, 10}, true, {0, 0});
  other.on_stroke_end({20, 20}, true, {0, 0});  // the flag takes it back
  EXPECT_EQ(overlays_->board().shape_count(5), 1u);
  EXPECT_EQ(overlays_->board().shape_count(6), 0u);

  // A new layout: the screens are made anew and the shape stays.
  source_->set({platform::test::make_monitor(1, {0, 0, 1280, 480}, true)});
  EXPECT_EQ(overlays_->board().shape_count(5), 1u);
  router.on_tool(app::whiteboard_router_t::clear_kind, true);
  EXPECT_EQ(overlays_->board().shape_count(5), 0u);
}

// The permission withdrawn mid-stroke: the next move ends the shape, so the
// peer's next press starts a new one once the permission is back; a release
// ends a shape whether or not the permission is there.
TEST_F(controlled_overlays_test, a_withdrawn_permission_ends_the_shape_being_drawn) {
  auto mine = overlays_->whiteboard_for(5);
  app::whiteboard_router_t router(*mine);
  router.on_tool(app::dt_rect, true);
  router.on_stroke_start(0xFF0000FFu, {10, 10}, true, {0, 0});
  router.on_pointer({40, 40}, true);
  ASSERT_TRUE(overlays_->board().is_drawing(5));
  router.on_pointer({50, 50}, false);
  EXPECT_FALSE(overlays_->board().is_drawing(5));
  router.on_stroke_start(0xFF0000FFu, {100, 100}, true, {0, 0});
  EXPECT_TRUE(overlays_->board().is_drawing(5));
  EXPECT_EQ(overlays_->board().shape_count(5), 2u);
  // Plain moves without the permission, with nothing drawn, change nothing.
  router.on_stroke_end({120, 120}, false, {0, 0});
  router.on_pointer({130, 130}, false);
  EXPECT_FALSE(overlays_->board().is_drawing(5));
  EXPECT_EQ(overlays_->board().shape_count(5), 2u);
  // A release after the permission went: the shape ends, or goes with the flag.
  router.on_stroke_start(0xFF0000FFu, {200, 200}, true, {0, 0});
  router.on_stroke_end({220, 220}, true, {0, 0});
  EXPECT_FALSE(overlays_->board().is_drawing(5));
  EXPECT_EQ(overlays_->board().shape_count(5), 2u);
}

// A notice that changes nothing keeps the screens (made anew, a shown
// overlay is gone until its redraw); a real change redraws the shapes on
// the new ones.
TEST_F(controlled_overlays_test, only_a_changed_layout_makes_the_screens_anew) {
  auto mine = overlays_->whiteboard_for(5);
  app::whiteboard_router_t router(*mine);
  router.on_tool(app::dt_filled_rect, true);
  router.on_stroke_start(0xFF0000FFu, {10, 10}, true, {0, 0});
  router.on_stroke_end({50, 50}, false, {0, 0});
  ASSERT_EQ(overlays_->board().shape_count(5), 1u);
  // The first look at the monitors made the cache.
  const std::size_t drawn = overlays_->board().redraw_count();
  source_->set({platform::test::make_monitor(1, {0, 0, 640, 480}, true),
                platform::test::make_monitor(2, {640, 0, 1280, 480})});
  // A rebuild redraws after its delay (100 ms): well past it, none came.
  ui::testing::run_events_until([] { return false; }, 500);
  EXPECT_EQ(overlays_->board().redraw_count(), drawn);
  source_->set({platform::test::make_monitor(1, {0, 0, 1280, 480}, true)});
  EXPECT_TRUE(ui::testing::run_events_until(
      [&] { return overlays_->board().redraw_count() > drawn; }, 10000));
}

TEST_F(controlled_overlays_test, a_watched_monitor_shows_the_frames_until_its_session_goes) {
  ASSERT_NE(overlays_->frames(), nullptr);
  overlays_->monitor_watched(3, 1);
  EXPECT_TRUE(overlays_->frames()->shown());
  EXPECT_EQ(overlays_->frames()->window_count(), 2u);
  app::recording_frame_t recorded;
  recorded.monitor_rect = base::rect_t(640, 0, 1280, 480);
  recorded.colour = 0xFF00FF00u;
  recorded.width = 4;
  overlays_->recording_frame(3, recorded);
  ASSERT_NE(overlays_->recording_frames().window(3), nullptr);
  EXPECT_EQ(overlays_->recording_frames().window(3)->geometry(), QRect(640, 0, 640, 480));
  overlays_->session_gone(3);
  EXPECT_FALSE(overlays_->frames()->shown());
  EXPECT_EQ(overlays_->recording_frames().window(3), nullptr);
  auto pointer = overlays_->pointer_for(QStringLiteral("Ada"), 2);
  pointer->show();
  pointer->move({700, 20}, 2);
}

}  // namespace
}  // namespace ui
