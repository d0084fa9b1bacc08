/*
 * Drives the pointer input with plain numbers and checks the exact events and scroll requests that
 * come out. A recording session and a fake picture stand at its two ends and store the calls in
 * order, so a dropped, extra or reordered one fails a comparison. The mapper passed in decides
 * which view points lie on the remote image. Steps within a scrolling test build on one another,
 * since the pointer input remembers between moves where an edge zone was entered.
 */
#include "ui/session/windows/pointer_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using ui::view_point_t;

// The defaulted equality lets whole event vectors be compared, so order and count matter as well
// as the fields.
struct pointer_record_t {
  std::uint32_t mask;
  std::uint16_t x;
  std::uint16_t y;
  std::int16_t wheel;
  bool operator==(const pointer_record_t&) const = default;
};

// Only absolute pointer events are stored; the other overrides give fixed answers or do nothing,
// so a relative or key event would not show up in the vector.
class recording_input_t : public app::i_session_input_t {
 public:
  std::vector<pointer_record_t> events;
  bool peer_has_keyboard2() override { return true; }
  bool peer_has_unicode_keys() override { return true; }
  bool sends_characters() override { return false; }
  void pointer_event(std::uint32_t buttons, std::uint16_t x, std::uint16_t y,
                     std::int16_t wheel) override {
    events.push_back({buttons, x, y, wheel});
  }
  void relative_pointer_event(std::uint32_t, std::int32_t, std::int32_t, std::int16_t) override {}
  bool key_event(const app::key_event_t&, bool) override { return true; }
  void mobile_key_event(const app::key_event_t&) override {}
  bool text_input(const base::string_t&) override { return true; }
  void layout_changed() override {}
  void motion_input(const app::extended_pointer_packet_t&) override {}
  void set_input_capture(bool, bool) override {}
};

// The remote screen is the view shifted by 1000 pixels, on it only left of
// x = 5000.
bool shifted_mapper(std::int32_t& x, std::int32_t& y) {
  // Only x is tested, and a rejected point is left unchanged; view x 3999 is the last one accepted
  // and becomes 4999.
  if (x < 0 || x >= 4000) return false;
  x += 1000;
  y += 1000;
  return true;
}

// The extent is 3000 on both axes, so a 1000-pixel view has 2000 pixels to scroll. scroll_to
// records the fractions and reports a move without changing the offsets; a test sets those itself.
class fake_picture_t : public ui::i_scroll_target_t {
 public:
  std::uint32_t mode = 0;
  float offset_x = 0;
  float offset_y = 0;
  float extent = 3000;
  std::vector<std::pair<float, float>> scrolls;
  std::uint32_t view_mode() override { return mode; }
  void scroll_state(float& ox, float& oy, float& w, float& h) override {
    ox = offset_x;
    oy = offset_y;
    w = extent;
    h = extent;
  }
  bool scroll_to(float fx, float fy) override {
    scrolls.emplace_back(fx, fy);
    return true;
  }
  void redraw() override {}
};

TEST(pointer_input, backing_points_follow_the_device_pixel_ratio) {
  struct case_t {
    double ratio;
    float x;
  };
  // 1.5 too: bounds are in backing pixels at every ratio.
  for (const case_t c : {case_t{1, 10}, case_t{2, 20}, case_t{1.5, 15}, case_t{0, 10}}) {
    // The logical point is (10, 4), so y stays 0.4 of x: ratio 1.5 gives 15 and 6. A ratio of 0
    // counts as 1.
    const view_point_t p = ui::backing_point(10, 4, c.ratio);
    EXPECT_FLOAT_EQ(p.x, c.x) << c.ratio;
    EXPECT_FLOAT_EQ(p.y, c.x * 0.4f) << c.ratio;
  }
}

TEST(pointer_input, buttons_send_their_masks_on_the_remote_image_only) {
  recording_input_t session;
  ui::pointer_input_t input(&session, shifted_mapper);
  // Codes 0 and 7 lie just outside the valid range and must add nothing. Fractions are cut off:
  // 10.9 becomes 10 and maps to 1010.
  for (std::uint32_t code = 0; code <= 7; ++code) input.button(code, {10.9f, 20.2f});
  input.button(1, {4500, 10});  // off the remote image
  input.button(1, {std::numeric_limits<float>::quiet_NaN(), 0});
  input.button(1, {1e30f, 0});
  const std::vector<pointer_record_t> expected = {{1, 1010, 1020, 0},  {2, 1010, 1020, 0},
                                                  {4, 1010, 1020, 0},  {8, 1010, 1020, 0},
                                                  {16, 1010, 1020, 0}, {32, 1010, 1020, 0}};
  EXPECT_EQ(session.events, expected);
  // Ratio 2 reaches the same remote point from half the logical distance.
  session.events.clear();
  input.button(1, ui::backing_point(5.45, 10.1, 2));
  EXPECT_EQ(session.events, (std::vector<pointer_record_t>{{1, 1010, 1020, 0}}));
}

TEST(pointer_input, wheel_scales_line_wheels_drops_small_deltas_and_stays_in_16_bits) {
  struct case_t {
    bool precise;
    float dx;
    float dy;
    std::vector<pointer_record_t> sent;
  };
  // A line wheel counts four times and 0.8 of that is truncated: 1.0 gives 3.2 and sends 3, -2.0
  // gives -6.4 and sends -6. A delta of 0.4 is dropped, yet -0.7 is sent although its -0.56
  // truncates to 0, so a zero wheel value can go out. With both axes the vertical event goes
  // first.
  const case_t cases[] = {
      {false, 0, 1.0f, {{0, 1000, 1000, 3}}},
      {true, 0, 0.4f, {}},
      {true, 0, -0.7f, {{0, 1000, 1000, 0}}},
      {true, 2.5f, 0, {{0x400, 1000, 1000, 2}}},
      {false, -1.0f, -2.0f, {{0, 1000, 1000, -6}, {0x400, 1000, 1000, -3}}},
      {true, 0, 1e12f, {{0, 1000, 1000, 32767}}},
      {true, 0, -1e12f, {{0, 1000, 1000, -32768}}},
  };
  for (const case_t& c : cases) {
    recording_input_t session;
    ui::pointer_input_t input(&session, shifted_mapper);
    input.wheel({0, 0}, c.precise, c.dx, c.dy);
    EXPECT_EQ(session.events, c.sent) << c.dx << " " << c.dy;
  }
  EXPECT_EQ(ui::wheel_value(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(pointer_input, edge_scrolling_follows_the_pointer_into_each_edge_zone) {
  recording_input_t session;
  fake_picture_t picture;
  ui::pointer_input_t input(&session, [](std::int32_t&, std::int32_t&) { return true; });
  input.set_scroll_target(&picture);
  input.set_view_size(1000, 1000);
  // Right zone near the edge: all the way.
  input.moved({990, 500});
  ASSERT_EQ(picture.scrolls.size(), 1u);
  EXPECT_FLOAT_EQ(picture.scrolls[0].first, 1.0f);
  // Out of both zones: the start fractions reset.
  input.moved({500, 500});
  EXPECT_EQ(input.edge_start_x(), -1);
  // Into the left zone with the picture half scrolled: (3000-1000) * 0.5.
  picture.offset_x = 1000;
  // The start fraction 0.5 shrinks with the distance left in the zone: 100 of 120 pixels gives
  // about 0.417.
  input.moved({100, 500});
  ASSERT_EQ(picture.scrolls.size(), 2u);
  EXPECT_NEAR(picture.scrolls[1].first, 100.0f / 120 * 0.5f, 1e-5);
  EXPECT_FLOAT_EQ(input.edge_start_x(), 0.5f);
  input.moved({15, 500});
  EXPECT_FLOAT_EQ(picture.scrolls.back().first, 0.0f);
  // Right zone part way in, from a start of 0.2: 0.2 + 0.8 * 0.5^2.
  input.moved({500, 500});
  // Set only after the move to the middle has cleared the old start, so the next zone entry reads
  // 400 / 2000 = 0.2.
  picture.offset_x = 400;
  input.moved({940, 500});
  EXPECT_NEAR(picture.scrolls.back().first, 0.4f, 1e-5);
  // Each move with scrolling sends the point after it and the point before.
  EXPECT_EQ(session.events.back(), (pointer_record_t{0, 940, 500, 0}));
}

TEST(pointer_input, proportional_scrolling_centres_the_picture_and_other_modes_do_not_scroll) {
  recording_input_t session;
  fake_picture_t picture;
  ui::pointer_input_t input(&session, [](std::int32_t&, std::int32_t&) { return true; });
  input.set_scroll_target(&picture);
  // Pixels 0 to 1000 make 500 the exact middle, hence the fraction 0.5.
  input.set_view_size(1001, 1001);
  input.set_edge_scroll(false);
  input.moved({500, 500});
  input.moved({0, 0});
  ASSERT_EQ(picture.scrolls.size(), 2u);
  EXPECT_NEAR(picture.scrolls[0].first, 0.5f, 1e-6);
  // At the very edge the curve gives about 0.0009, not exactly 0.
  EXPECT_NEAR(picture.scrolls[1].second, 1.0f / (1.0f + std::exp(7.0f)), 1e-6);
  picture.mode = 1;
  input.moved({0, 0});
  EXPECT_EQ(picture.scrolls.size(), 2u);
  // Two events for each of the two scrolling moves, one for the move in mode 1.
  EXPECT_EQ(session.events.size(), 5u);
}

}  // namespace
