#include "platform/capture/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using platform::pixel_format_t;
using platform::rect_t;

TEST(frames, formats_and_heap_frames_have_the_pipeline_layout) {
  struct case_t {
    pixel_format_t format;
    int bytes;
    std::int32_t width;
    std::int32_t stride;
  };
  const case_t cases[] = {
      {pixel_format_t::bgrx, 4, 1920, 7680}, {pixel_format_t::rgbx, 4, 3, 16},
      {pixel_format_t::bgr, 3, 5, 16},       {pixel_format_t::rgb555, 2, 8, 16},
      {pixel_format_t::rgb565, 2, 9, 32},
  };
  for (const case_t& c : cases) {
    EXPECT_EQ(platform::bytes_per_pixel(c.format), c.bytes);
    platform::frame_t frame(c.width, 3, c.format);
    EXPECT_EQ(frame.stride(), c.stride) << c.width;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(frame.pixels()) % 16, 0u);
    EXPECT_EQ(frame.size_bytes(), static_cast<std::size_t>(c.stride) * 3);
    EXPECT_EQ(frame.pixels()[frame.size_bytes() - 1], 0);
  }
  EXPECT_EQ(platform::bytes_per_pixel(static_cast<pixel_format_t>(9)), 0);
  platform::frame_t empty(0, 0, pixel_format_t::bgrx);
  EXPECT_EQ(empty.lock().data, nullptr);
  empty.unlock();
}

TEST(frames, locks_count_and_an_extra_unlock_does_not_go_below_zero) {
  bool released = false;
  std::uint8_t storage[64] = {};
  {
    platform::frame_t frame(4, 2, pixel_format_t::bgrx, 32, storage,
                            [&](std::uint8_t* p) { released = p == storage; });
    {
      platform::frame_lock_t a(frame);
      platform::frame_lock_t b(frame);
      EXPECT_EQ(frame.lock_count(), 2);
      EXPECT_EQ(a.view().data, storage);
      EXPECT_EQ(a.view().stride, 32);
    }
    EXPECT_EQ(frame.lock_count(), 0);
    frame.unlock();
    EXPECT_EQ(frame.lock_count(), 0);
    EXPECT_FALSE(released);
  }
  EXPECT_TRUE(released);
}

TEST(frames, rectangle_intersection) {
  struct case_t {
    rect_t a;
    rect_t b;
    rect_t out;
  };
  const case_t cases[] = {
      {{0, 0, 10, 10}, {5, 5, 20, 20}, {5, 5, 10, 10}},
      {{0, 0, 10, 10}, {10, 0, 20, 10}, {}},
      {{-5, -5, 5, 5}, {0, 0, 100, 100}, {0, 0, 5, 5}},
      {{3, 3, 3, 9}, {0, 0, 100, 100}, {}},
  };
  for (const case_t& c : cases) {
    EXPECT_EQ(platform::intersect(c.a, c.b), c.out);
  }
  EXPECT_EQ((rect_t{1, 2, 4, 6}).area(), 12);
  EXPECT_EQ((rect_t{4, 2, 1, 6}).area(), 0);
}

// Every point of `from` lies in exactly one part when no hole covers it, and
// in none when one does.
TEST(frames, rectangle_difference_covers_what_the_holes_leave_once) {
  struct case_t {
    rect_t from;
    std::vector<rect_t> holes;
    std::int64_t area;
  };
  const case_t cases[] = {
      {{0, 0, 10, 10}, {}, 100},
      {{0, 0, 10, 10}, {{0, 0, 10, 10}}, 0},
      {{0, 0, 10, 10}, {{-5, -5, 20, 20}}, 0},
      {{0, 0, 10, 10}, {{2, 2, 4, 4}}, 96},
      {{0, 0, 10, 10}, {{20, 20, 30, 30}}, 100},
      {{0, 0, 10, 10}, {{0, 0, 10, 3}, {0, 7, 10, 10}}, 40},
      {{0, 0, 10, 10}, {{2, 2, 6, 6}, {4, 4, 8, 8}}, 100 - 16 - 16 + 4},
      {{0, 0, 10, 10}, {{0, 0, 5, 10}, {5, 0, 10, 10}}, 0},
      {{0, 0, 10, 10}, {{3, 0, 3, 10}, {4, 4, 2, 6}}, 100},
      {{5, 5, 5, 9}, {}, 0},
  };
  for (const case_t& c : cases) {
    const std::vector<rect_t> parts = platform::subtract(c.from, c.holes);
    std::int64_t area = 0;
    for (const rect_t& p : parts) {
      EXPECT_FALSE(p.empty());
      area += p.area();
    }
    EXPECT_EQ(area, c.area);
    for (std::int32_t y = c.from.top - 1; y <= c.from.bottom; ++y) {
      for (std::int32_t x = c.from.left - 1; x <= c.from.right; ++x) {
        const auto in = [x, y](const rect_t& r) {
          return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
        };
        bool held = in(c.from);
        for (const rect_t& h : c.holes) held = held && !in(h);
        const auto times = std::count_if(parts.begin(), parts.end(), in);
        EXPECT_EQ(times, held ? 1 : 0) << x << "," << y;
      }
    }
  }
}

TEST(frames, a_cropped_frame_has_the_area_s_pixels_and_its_share_of_the_changes) {
  // Pixel (x, y) of the source holds y * 100 + x.
  auto source = std::make_shared<platform::frame_t>(64, 32, pixel_format_t::bgrx);
  for (int y = 0; y < 32; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(source->pixels() + y * source->stride());
    for (int x = 0; x < 64; ++x) row[x] = static_cast<std::uint32_t>(y * 100 + x);
  }
  struct case_t {
    rect_t area;
    bool whole;
    std::vector<rect_t> dirty;
    rect_t size;  // 0, 0, width, height of the result; empty for none
    std::vector<rect_t> out;
  };
  const case_t cases[] = {
      {{10, 4, 30, 20}, false, {{0, 0, 12, 6}, {40, 0, 50, 5}}, {0, 0, 20, 16}, {{0, 0, 2, 2}}},
      {{10, 4, 30, 20}, true, {{0, 0, 64, 32}}, {0, 0, 20, 16}, {{0, 0, 20, 16}}},
      // Cut to the frame.
      {{50, 20, 90, 60}, false, {{0, 0, 64, 32}}, {0, 0, 14, 12}, {{0, 0, 14, 12}}},
      {{10, 4, 30, 20}, false, {{40, 0, 50, 5}}, {0, 0, 20, 16}, {}},
      {{70, 0, 90, 10}, false, {{0, 0, 64, 32}}, {}, {}},
  };
  for (const case_t& c : cases) {
    platform::captured_frame_t in;
    in.frame = source;
    in.whole = c.whole;
    in.dirty = c.dirty;
    in.sequence = 7;
    const platform::captured_frame_t out = platform::cropped(in, c.area);
    EXPECT_EQ(out.sequence, 7u);
    EXPECT_EQ(out.whole, c.whole);
    if (c.size.empty()) {
      EXPECT_FALSE(out.frame);
      continue;
    }
    ASSERT_TRUE(out.frame);
    EXPECT_EQ(out.frame->width(), c.size.width());
    EXPECT_EQ(out.frame->height(), c.size.height());
    EXPECT_EQ(out.dirty, c.out);
    platform::frame_lock_t lock(*out.frame);
    const auto pixel = [&](int x, int y) {
      return reinterpret_cast<const std::uint32_t*>(lock.view().data + y * lock.view().stride)[x];
    };
    const rect_t part = platform::intersect(c.area, rect_t{0, 0, 64, 32});
    EXPECT_EQ(pixel(0, 0), static_cast<std::uint32_t>(part.top * 100 + part.left));
    EXPECT_EQ(pixel(c.size.width() - 1, c.size.height() - 1),
              static_cast<std::uint32_t>((part.bottom - 1) * 100 + part.right - 1));
  }
}

}  // namespace
