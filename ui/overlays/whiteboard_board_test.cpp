#include "ui/overlays/whiteboard_board.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ui/overlays/whiteboard_test_util.h"

namespace ui::wb {
namespace {

using test::harness_t;

TEST(whiteboard_shapes, hit_tests_follow_each_outline) {
  struct row_t {
    std::uint8_t tool;
    base::point_t from, to, inside, outside;
    const char* name;
  };
  const row_t rows[] = {
      {dt_line, {10, 10}, {110, 10}, {60, 11}, {60, 13}, "line"},
      {dt_rect, {10, 10}, {50, 40}, {10, 10}, {50, 40}, "rectangle"},
      {dt_filled_rect, {50, 40}, {10, 10}, {30, 20}, {9, 20}, "filled_rectangle"},
      {dt_circle, {0, 100}, {100, 100}, {50, 145}, {50, 151}, "circle"},
      {dt_filled_circle, {0, 100}, {100, 100}, {99, 100}, {101, 100}, "filled_circle"},
      {dt_arrow, {0, 0}, {100, 0}, {25, 0}, {25, 20}, "arrow"},
      {dt_filled_arrow, {0, 0}, {100, 0}, {75, 10}, {75, 25}, "filled_arrow"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    auto shape = make_shape(row.tool, 0xFF0000FF, row.from);
    ASSERT_NE(shape, nullptr);
    shape->update(row.to);
    EXPECT_STREQ(shape->name(), row.name);
    EXPECT_TRUE(shape->hit_test(row.inside));
    EXPECT_FALSE(shape->hit_test(row.outside));
  }
  for (std::uint8_t tool :
       std::vector<std::uint8_t>{dt_none, dt_erase, dt_clear_all, dt_pointer, 200}) {
    EXPECT_EQ(make_shape(tool, 0, {1, 1}), nullptr);
  }
}

TEST(whiteboard_shapes, free_hand_bands_skip_the_origin_and_thin_a_long_stroke) {
  auto stroke = make_shape(dt_freehand, 0, {5, 5});
  EXPECT_EQ(stroke->point_count(), 0u);  // the press point is not kept
  stroke->update({0, 0});
  stroke->update({100, 0});
  EXPECT_FALSE(stroke->hit_test({50, 0}));  // its segment starts at the origin
  stroke->update({100, 100});
  EXPECT_TRUE(stroke->hit_test({106, 50}));
  EXPECT_FALSE(stroke->hit_test({108, 50}));
  for (int i = 0; i < 5000; ++i) stroke->update({i % 300, i / 300});
  EXPECT_LE(stroke->point_count(), max_stroke_points);
  EXPECT_TRUE(stroke->hit_test({4999 % 300, 4999 / 300}));  // the last point stays
}

TEST(whiteboard_board, a_press_while_drawing_is_ignored_and_users_draw_apart) {
  harness_t h;
  board_t board(h.env());
  board.begin_shape(1, dt_rect, 0xFF0000FF, {10, 10});
  board.begin_shape(1, dt_line, 0xFF0000FF, {20, 20});
  board.begin_shape(2, dt_line, 0xFF00FF00, {30, 30});
  EXPECT_EQ(board.shape_count(1), 1u);
  EXPECT_EQ(board.shape_count(2), 1u);
  EXPECT_TRUE(board.is_drawing(1));
  board.end_shape(1, {0, 0});
  EXPECT_FALSE(board.is_drawing(1));
  EXPECT_TRUE(board.is_drawing(2));
  EXPECT_EQ(h.usage_reports, 1);
}

TEST(whiteboard_board, eraser_undo_and_clear_touch_one_user_only) {
  harness_t h;
  board_t board(h.env());
  auto rect = [&](std::uint32_t user, base::point_t a, base::point_t b) {
    board.begin_shape(user, dt_filled_rect, 0xFF0000FF, a);
    board.continue_shape(user, b);
    board.end_shape(user, b);
  };
  rect(1, {0, 0}, {100, 100});
  rect(1, {50, 50}, {150, 150});
  rect(2, {0, 0}, {100, 100});
  board.begin_shape(1, dt_erase, 0, {60, 60});
  board.continue_shape(1, {60, 60});  // the topmost of user 1 goes
  EXPECT_EQ(board.shape_count(1), 1u);
  EXPECT_EQ(board.shape_count(2), 1u);
  board.continue_shape(1, {120, 120});  // nothing of user 1 is there now
  EXPECT_EQ(board.shape_count(1), 1u);
  board.end_shape(1, {0, 0});

  rect(2, {200, 200}, {300, 300});
  board.undo_last(2);
  EXPECT_EQ(board.shape_count(2), 1u);
  board.clear_user(1);
  EXPECT_EQ(board.shape_count(1), 0u);
  EXPECT_EQ(board.shape_count(2), 1u);

  // An eraser from a user who never drew makes no entry; its moves warn.
  board.begin_shape(9, dt_erase, 0, {1, 1});
  EXPECT_FALSE(board.is_drawing(9));
  board.continue_shape(9, {1, 1});
  EXPECT_EQ(board.user_count(), 2u);
}

TEST(whiteboard_board, presses_are_scaled_on_double_density_screens) {
  harness_t h;
  h.screens = {{{0, 0, 1440, 900}, 2.0, true}, {{1440, 0, 3360, 1080}, 2.0, false}};
  board_t board(h.env());
  h.mouse = base::point_t{100, 100};
  EXPECT_EQ(board.converted({1000, 600}), (base::point_t{500, 300}));
  h.mouse = base::point_t{2000, 100};
  EXPECT_EQ(board.converted({2000, 600}), (base::point_t{1720, 300}));
  h.retina = false;
  EXPECT_EQ(board.converted({2000, 600}), (base::point_t{2000, 600}));
  h.retina = true;
  h.screens[1].scale = 1.0;
  EXPECT_EQ(board.converted({2000, 600}), (base::point_t{2000, 600}));
  h.mouse.reset();
  EXPECT_EQ(board.converted({1000, 600}), (base::point_t{1000, 600}));
}

TEST(whiteboard_board, a_throttled_burst_ends_drawn) {
  harness_t h;
  board_t board(h.env());
  board.begin_shape(1, dt_line, 0xFF0000FF, {0, 0});
  EXPECT_EQ(board.redraw_count(), 1u);
  for (int i = 1; i <= 50; ++i) {
    h.now += 100;
    board.continue_shape(1, {i, i});
  }
  EXPECT_EQ(board.redraw_count(), 1u);
  ASSERT_EQ(h.delayed.size(), 1u);  // one trailing redraw, however long the burst
  h.advance(board_t::redraw_interval_us);
  EXPECT_EQ(board.redraw_count(), 2u);
  ASSERT_EQ(h.drawn->ops.size(), 1u);
  EXPECT_EQ(h.drawn->ops[0], "line 0,0 50,50");
  h.advance(board_t::redraw_interval_us);
  board.continue_shape(1, {60, 60});  // after the interval: at once
  EXPECT_EQ(board.redraw_count(), 3u);
}

TEST(whiteboard_board, a_flood_stays_within_the_caps) {
  harness_t h;
  board_t board(h.env());
  for (std::size_t i = 0; i < board_t::max_user_shapes + 40; ++i) {
    board.begin_shape(1, dt_rect, 0, {static_cast<int>(i), 0});
    board.end_shape(1, {0, 0});
  }
  EXPECT_EQ(board.shape_count(1), board_t::max_user_shapes);
  for (std::uint32_t user = 100; user < 100 + board_t::max_users + 5; ++user) {
    board.begin_shape(user, dt_line, 0, {1, 1});
  }
  EXPECT_EQ(board.user_count(), board_t::max_users);
  EXPECT_FALSE(board.is_drawing(100 + board_t::max_users + 1));
}

TEST(whiteboard_board, shapes_are_drawn_again_after_a_screen_change) {
  harness_t h;
  board_t board(h.env());
  board.start();
  EXPECT_EQ(h.sets_made, 1);
  board.begin_shape(1, dt_circle, 0, {0, 0});
  board.continue_shape(1, {100, 0});
  h.advance(board_t::redraw_interval_us);
  h.drawn->ops.clear();
  board.screens_changed();
  EXPECT_EQ(h.sets_made, 2);
  EXPECT_EQ(h.drawn->closes, 1);
  EXPECT_TRUE(h.drawn->ops.empty());
  h.advance(board_t::rebuild_delay_us);
  ASSERT_EQ(h.drawn->ops.size(), 1u);
  EXPECT_EQ(h.drawn->ops[0], "circle 50,0 50,0");
  EXPECT_EQ(board.shape_count(1), 1u);
}

TEST(whiteboard_board, calls_off_the_main_thread_are_posted_and_dropped_after_the_end) {
  harness_t h;
  auto board = std::make_unique<board_t>(h.env());
  h.main = false;
  board->begin_shape(1, dt_rect, 0, {1, 1});
  EXPECT_EQ(board->user_count(), 0u);
  h.main = true;
  h.run_posted();
  EXPECT_EQ(board->shape_count(1), 1u);
  h.main = false;
  board->clear_user(1);
  h.main = true;
  board.reset();
  h.run_posted();  // must not touch the board that went
}

TEST(whiteboard_board, nothing_happens_where_the_whiteboard_is_not_available) {
  harness_t h;
  board_env_t env = h.env();
  env.available = false;
  board_t board(std::move(env));
  board.start();
  board.begin_shape(1, dt_rect, 0, {1, 1});
  EXPECT_EQ(h.sets_made, 0);
  EXPECT_EQ(board.user_count(), 0u);
}

TEST(whiteboard_board, is_drawing_answers_on_another_thread_while_the_table_changes) {
  harness_t h;
  board_t board(h.env());
  std::atomic<bool> done{false};
  std::atomic<int> seen{0};
  std::thread reader([&] {
    for (int i = 0; i < 20000 && !done.load(); ++i) {
      if (board.is_drawing(static_cast<std::uint32_t>(i % 8))) seen.fetch_add(1);
    }
  });
  for (int round = 0; round < 400; ++round) {
    const auto user = static_cast<std::uint32_t>(round % 8);
    board.begin_shape(user, dt_freehand, 0, {round, round});
    board.continue_shape(user, {round + 1, round});
    board.end_shape(user, {0, 0});
    if (round % 5 == 0) board.clear_user(user);
  }
  done = true;
  reader.join();
  EXPECT_EQ(board.user_count(), 8u);
}

}  // namespace
}  // namespace ui::wb
