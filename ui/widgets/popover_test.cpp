#include "ui/widgets/popover.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QTest>

#include "ui/widgets/qt_app_test_util.h"

namespace {

using ui::place_popover;
using ui::popover_edge_t;

TEST(popover_geometry, size_and_content_leave_room_for_the_arrow_on_the_anchors_side) {
  // 300 x 200 content below the anchor: 302 x 219, the arrow's 17 at the top.
  EXPECT_EQ(ui::popover_size({300, 200}, popover_edge_t::below), QSize(302, 219));
  EXPECT_EQ(ui::popover_size({300, 200}, popover_edge_t::left), QSize(319, 202));
  const QRect frame(0, 0, 302, 219);
  EXPECT_EQ(ui::popover_content_frame(frame, popover_edge_t::below), QRect(1, 18, 300, 200));
  EXPECT_EQ(ui::popover_content_frame(frame, popover_edge_t::above), QRect(1, 1, 300, 200));
  const QRect wide(0, 0, 319, 202);
  EXPECT_EQ(ui::popover_content_frame(wide, popover_edge_t::left), QRect(1, 1, 300, 200));
  EXPECT_EQ(ui::popover_content_frame(wide, popover_edge_t::right), QRect(18, 1, 300, 200));
}

TEST(popover_geometry, each_edge_places_the_popover_on_its_side_where_it_fits) {
  const QRect screen(0, 0, 1920, 1080);
  const QRect anchor(800, 500, 100, 20);
  const QSize content(300, 200);
  const struct {
    popover_edge_t edge;
    QRect frame;
  } cases[] = {
      {popover_edge_t::below, QRect(700, 520, 302, 219)},
      {popover_edge_t::above, QRect(700, 281, 302, 219)},
      {popover_edge_t::left, QRect(481, 410, 319, 202)},
      {popover_edge_t::right, QRect(900, 410, 319, 202)},
  };
  for (const auto& c : cases) {
    const ui::popover_place_t place = place_popover(anchor, content, {0.5, 0.5}, c.edge, screen);
    EXPECT_EQ(place.edge, c.edge);
    EXPECT_EQ(place.frame, c.frame) << static_cast<int>(c.edge);
  }
  // The anchor point aligns along the anchor: 0 its start.
  EXPECT_EQ(place_popover(anchor, content, {0, 0}, popover_edge_t::below, screen).frame.x(), 800);
}

TEST(popover_geometry, a_popover_that_does_not_fit_tries_the_opposite_then_the_others) {
  const QRect screen(0, 0, 1920, 1080);
  const QSize content(300, 200);
  // Near the bottom: below fails, above fits.
  EXPECT_EQ(
      place_popover({800, 1000, 100, 20}, content, {0.5, 0.5}, popover_edge_t::below, screen).edge,
      popover_edge_t::above);
  // At the left edge: left fails, right fits.
  EXPECT_EQ(
      place_popover({10, 500, 20, 20}, content, {0.5, 0.5}, popover_edge_t::left, screen).edge,
      popover_edge_t::right);
  // A wide anchor across the screen's top: below after above, right, left fail.
  EXPECT_EQ(
      place_popover({0, 0, 1920, 20}, content, {0.5, 0.5}, popover_edge_t::above, screen).edge,
      popover_edge_t::below);
  // A tall anchor filling the screen's height leaves only left or right.
  EXPECT_EQ(
      place_popover({100, 0, 50, 1080}, content, {0.5, 0}, popover_edge_t::below, screen).edge,
      popover_edge_t::right);
}

TEST(popover_geometry, on_a_small_screen_it_is_pushed_inside_with_its_top_right_kept) {
  const QRect small(0, 0, 200, 150);
  const ui::popover_place_t place =
      place_popover({50, 60, 40, 20}, {300, 200}, {0.5, 0.5}, popover_edge_t::below, small);
  EXPECT_EQ(place.edge, popover_edge_t::above);  // below leaves the screen's bottom
  EXPECT_EQ(place.frame.size(), QSize(302, 219));
  EXPECT_EQ(place.frame.x() + place.frame.width(), 200);  // the right edge on the screen's
  EXPECT_EQ(place.frame.y(), 0);                          // the top on the screen's
  // A preferred edge that leaves the screen on its own side turns round.
  const QRect screen(0, 0, 400, 300);
  const ui::popover_place_t turned =
      place_popover({10, 100, 20, 20}, {300, 280}, {0.5, 0.5}, popover_edge_t::left, screen);
  EXPECT_EQ(turned.edge, popover_edge_t::right);
  EXPECT_TRUE(screen.contains(turned.frame.topLeft()));
}

struct popover_window_test : ::testing::Test {
  void SetUp() override {
    main.resize(400, 300);
    main.move(100, 100);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    other.resize(100, 100);
    other.move(700, 100);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    content.resize(120, 80);
  }
  ui::popover_t& make(ui::popover_behaviour_t behaviour) {
    popover = std::make_unique<ui::popover_t>(&content);
    popover->set_behaviour(behaviour);
    popover->set_animates(false);
    popover->will_show = [this] { ++will_show; };
    popover->did_show = [this] { ++did_show; };
    popover->will_close = [this] { ++will_close; };
    popover->did_close = [this] { ++did_close; };
    return *popover;
  }
  void click(QWidget* target, QPoint at = {5, 5}) {
    QTest::mousePress(target, Qt::LeftButton, {}, at);
    QTest::mouseRelease(target, Qt::LeftButton, {}, at);
  }

  QWidget main, other;
  QWidget content;
  std::unique_ptr<ui::popover_t> popover;
  int will_show = 0, did_show = 0, will_close = 0, did_close = 0;
};

TEST_F(popover_window_test, a_transient_popover_closes_on_a_click_outside_it_but_not_inside) {
  ui::popover_t& shown = make(ui::popover_behaviour_t::transient);
  shown.show_relative_to({10, 10, 50, 20}, &main, popover_edge_t::below);
  ASSERT_TRUE(shown.shown());
  EXPECT_EQ(will_show, 1);
  EXPECT_EQ(did_show, 1);
  EXPECT_EQ(content.size(), QSize(120, 80));
  click(&content);
  EXPECT_TRUE(shown.shown());
  click(&other);
  EXPECT_FALSE(shown.shown());
  EXPECT_EQ(will_close, 1);
  EXPECT_EQ(did_close, 1);
}

TEST_F(popover_window_test, a_transient_popover_closes_when_the_application_is_left) {
  ui::popover_t& shown = make(ui::popover_behaviour_t::transient);
  shown.show_relative_to({}, &main, popover_edge_t::below);
  ASSERT_TRUE(shown.shown());
  emit qApp->applicationStateChanged(Qt::ApplicationInactive);
  EXPECT_FALSE(shown.shown());
}

TEST_F(popover_window_test, a_semi_transient_one_closes_only_on_clicks_in_its_parent_window) {
  ui::popover_t& shown = make(ui::popover_behaviour_t::semi_transient);
  shown.show_relative_to({10, 10, 50, 20}, &main, popover_edge_t::below);
  click(&other);
  EXPECT_TRUE(shown.shown());
  emit qApp->applicationStateChanged(Qt::ApplicationInactive);
  EXPECT_TRUE(shown.shown());
  click(&main, {380, 280});
  EXPECT_FALSE(shown.shown());
}

TEST_F(popover_window_test, only_its_owner_closes_a_plain_one) {
  ui::popover_t& shown = make(ui::popover_behaviour_t::owner_closes);
  shown.show_relative_to({10, 10, 50, 20}, &main, popover_edge_t::below);
  click(&other);
  click(&main, {380, 280});
  emit qApp->applicationStateChanged(Qt::ApplicationInactive);
  EXPECT_TRUE(shown.shown());
  shown.close();
  EXPECT_FALSE(shown.shown());
}

TEST_F(popover_window_test, showing_again_at_the_same_edge_moves_without_callbacks) {
  ui::popover_t& shown = make(ui::popover_behaviour_t::transient);
  shown.set_content_size({200, 100});
  shown.show_relative_to({10, 10, 50, 20}, &main, popover_edge_t::below);
  QWidget* first = shown.window();
  EXPECT_EQ(first->size(), QSize(202, 119));
  EXPECT_EQ(content.geometry(), QRect(1, 18, 200, 100));
  shown.show_relative_to({60, 10, 50, 20}, &main, popover_edge_t::below);
  EXPECT_EQ(shown.window(), first);
  EXPECT_EQ(will_show, 1);
  EXPECT_EQ(did_show, 1);
  EXPECT_EQ(first->x(), main.mapToGlobal(QPoint(60, 10)).x() - 75);
  shown.close();
  EXPECT_EQ(content.size(), QSize(120, 80));  // back to its own size
}

// Shown anew on another edge and closed, it keeps no hook of the first
// window: a later plain one is closed by its owner only.
TEST_F(popover_window_test, a_popover_moved_to_another_edge_leaves_no_hooks_behind) {
  ui::popover_t& shown = make(ui::popover_behaviour_t::transient);
  shown.show_relative_to({10, 10, 50, 20}, &main, popover_edge_t::below);
  ASSERT_EQ(shown.edge(), popover_edge_t::below);
  shown.show_relative_to({10, 250, 50, 20}, &main, popover_edge_t::above);
  ASSERT_EQ(shown.edge(), popover_edge_t::above);
  shown.close();
  shown.set_behaviour(ui::popover_behaviour_t::owner_closes);
  shown.show_relative_to({10, 10, 50, 20}, &main, popover_edge_t::below);
  emit qApp->applicationStateChanged(Qt::ApplicationInactive);
  click(&other);
  EXPECT_TRUE(shown.shown());
}

TEST_F(popover_window_test, a_fading_popover_shows_and_closes_after_its_fade) {
  ui::popover_t& shown = make(ui::popover_behaviour_t::owner_closes);
  shown.set_animates(true);
  shown.set_fade_ms(30);
  shown.show_relative_to({10, 10, 50, 20}, &main, popover_edge_t::below);
  EXPECT_EQ(did_show, 0);
  EXPECT_TRUE(ui::testing::run_events_until([&] { return did_show == 1; }));
  shown.close();
  EXPECT_FALSE(shown.shown());
  EXPECT_TRUE(ui::testing::run_events_until([&] { return did_close == 1; }));
  EXPECT_FALSE(shown.window()->isVisible());
}

TEST_F(popover_window_test, a_full_screen_change_closes_at_once_and_keeps_the_fade_setting) {
  ui::popover_t& shown = make(ui::popover_behaviour_t::transient);
  shown.set_animates(true);
  shown.set_fade_ms(1);
  shown.show_relative_to({10, 10, 50, 20}, &main, popover_edge_t::below);
  ASSERT_TRUE(ui::testing::run_events_until([&] { return did_show == 1; }));
  main.setWindowState(Qt::WindowFullScreen);
  EXPECT_TRUE(ui::testing::run_events_until([&] { return did_close == 1; }));
  EXPECT_TRUE(shown.animates());
  main.setWindowState(Qt::WindowNoState);
}

}  // namespace
