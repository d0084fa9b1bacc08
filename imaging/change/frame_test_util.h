#pragma once
// Synthetic screen frames for change-detection tests: a "document" of
// text-like strokes that can be shown at any scroll offset.

#include <cstdint>
#include <memory>

#include "imaging/change/retained_frame.h"

namespace imaging::test {

// A pixel of the document at (x, y): dark strokes on white, irregular enough
// that no 64 x 64 block repeats.
inline std::uint32_t document_pixel(std::int64_t x, std::int64_t y) {
  std::uint64_t h = static_cast<std::uint64_t>(x / 3) * 0x9E3779B97F4A7C15ull ^
                    static_cast<std::uint64_t>(y / 2) * 0xC2B2AE3D27D4EB4Full;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return (h & 7) == 0 ? 0xFF202020u ^ static_cast<std::uint32_t>(h & 0x3F3F3F) : 0xFFFFFFFFu;
}

// A format-1 frame showing the document from (ox, oy).
inline std::shared_ptr<retained_frame_t> document_frame(std::int32_t width, std::int32_t height,
                                                        std::int64_t ox = 0, std::int64_t oy = 0) {
  auto frame = std::make_shared<retained_frame_t>(width, height);
  const image_t image = frame->image();
  for (std::int32_t y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(image.pixel(0, y));
    for (std::int32_t x = 0; x < width; ++x) row[x] = document_pixel(x + ox, y + oy);
  }
  return frame;
}

inline void fill(const image_t& image, const base::rect_t& area, std::uint32_t colour);

// A flat desktop with a window that shows the document from (0, oy): when
// it scrolls, only tiles inside the window change.
inline std::shared_ptr<retained_frame_t> window_frame(std::int32_t width, std::int32_t height,
                                                      const base::rect_t& window, std::int64_t oy) {
  auto frame = std::make_shared<retained_frame_t>(width, height);
  fill(frame->image(), {0, 0, width, height}, 0xFF2D4F6Cu);
  const auto content = document_frame(window.width(), window.height(), 0, oy);
  frame->image().copy_rect_from(content->image(), {0, 0, window.width(), window.height()},
                                {window.left, window.top});
  return frame;
}

inline void fill(const image_t& image, const base::rect_t& area, std::uint32_t colour) {
  for (std::int32_t y = area.top; y < area.bottom; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(image.pixel(0, y));
    for (std::int32_t x = area.left; x < area.right; ++x) row[x] = colour;
  }
}

}  // namespace imaging::test
