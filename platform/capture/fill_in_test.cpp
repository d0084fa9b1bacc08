#include "platform/capture/fill_in.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

using platform::frame_t;
using platform::pixel_format_t;
using platform::rect_t;

bool inside(const std::vector<rect_t>& rects, int x, int y) {
  for (const rect_t& r : rects) {
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  }
  return false;
}

std::uint32_t pixel(const frame_t& f, int x, int y) {
  std::uint32_t v = 0;
  std::memcpy(&v, f.pixels() + static_cast<std::size_t>(y) * f.stride() + x * 4, 4);
  return v;
}

void paint(frame_t& f, std::uint32_t tag) {
  for (int y = 0; y < f.height(); ++y) {
    for (int x = 0; x < f.width(); ++x) {
      const std::uint32_t v = tag << 24 | static_cast<std::uint32_t>(y) << 12 | x;
      std::memcpy(f.pixels() + static_cast<std::size_t>(y) * f.stride() + x * 4, &v, 4);
    }
  }
}

// Dirty pixels keep the grab, stale ones outside the dirty rectangles come
// from the last frame, the rest keep the grab.
void expect_filled(const std::vector<rect_t>& dirty, const std::vector<rect_t>& stale) {
  frame_t frame(40, 30, pixel_format_t::bgrx);
  frame_t last(40, 30, pixel_format_t::bgrx);
  paint(frame, 1);
  paint(last, 2);
  platform::fill_in_from(frame, last, dirty, stale);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      const bool from_last = !inside(dirty, x, y) && inside(stale, x, y);
      const std::uint32_t want = (from_last ? 2u : 1u) << 24 | static_cast<std::uint32_t>(y) << 12 |
                                 static_cast<std::uint32_t>(x);
      ASSERT_EQ(pixel(frame, x, y), want) << x << "," << y;
    }
  }
}

TEST(fill_in, stale_parts_outside_the_dirty_ones_come_from_the_last_frame) {
  struct case_t {
    std::vector<rect_t> dirty;
    std::vector<rect_t> stale;
  };
  const case_t cases[] = {
      // The whole frame grabbed and dirty, another change besides: nothing to copy.
      {{{0, 0, 40, 30}, {2, 2, 8, 8}}, {{0, 0, 40, 30}, {0, 0, 40, 30}}},
      // A band grabbed for a small change, the rest of its rows restored.
      {{{5, 10, 9, 14}}, {{0, 10, 40, 14}}},
      // Owed everything, two overlapping changes.
      {{{5, 5, 20, 20}, {15, 15, 30, 25}}, {{0, 0, 40, 30}, {0, 5, 40, 25}}},
      // Stale parts beyond the frame are cut to it.
      {{{0, 0, 4, 4}}, {{-10, -10, 100, 100}}},
      {{}, {{3, 3, 9, 9}, {6, 6, 12, 12}}},
      {{{1, 1, 3, 3}}, {}},
  };
  for (const case_t& c : cases) expect_filled(c.dirty, c.stale);
  std::mt19937 random(7);
  const auto any_rect = [&] {
    const int left = static_cast<int>(random() % 44) - 2;
    const int top = static_cast<int>(random() % 34) - 2;
    return rect_t{left, top, left + static_cast<int>(random() % 30),
                  top + static_cast<int>(random() % 20)};
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<rect_t> dirty(random() % 6);
    std::vector<rect_t> stale(random() % 8);
    for (rect_t& r : dirty) r = any_rect();
    for (rect_t& r : stale) r = any_rect();
    expect_filled(dirty, stale);
  }
}

}  // namespace
