#include "platform/capture/frame.h"

#include <gtest/gtest.h>

#include <cstdint>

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

}  // namespace
