#pragma once
// Screen rectangles, shared by monitors and captured frames.

#include <cstdint>

namespace platform {

// {left, top, right, bottom}, right and bottom exclusive.
struct rect_t {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;

  std::int32_t width() const { return right - left; }
  std::int32_t height() const { return bottom - top; }
  bool empty() const { return right <= left || bottom <= top; }
  std::int64_t area() const { return empty() ? 0 : std::int64_t{width()} * height(); }
  bool operator==(const rect_t&) const = default;
};

}  // namespace platform
