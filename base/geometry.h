#pragma once
// Integer geometry of screens, images and windows. Right and bottom are
// exclusive; width and height are the absolute differences of the edges.

#include <cstdint>
#include <cstdlib>

namespace base {

struct extent_t {
  std::int32_t width = 0;
  std::int32_t height = 0;

  constexpr extent_t() = default;
  constexpr extent_t(std::int32_t w, std::int32_t h) : width(w), height(h) {}
};

struct rect_t {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;

  constexpr rect_t() = default;
  constexpr rect_t(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b)
      : left(l), top(t), right(r), bottom(b) {}

  std::int32_t width() const { return std::abs(right - left); }
  std::int32_t height() const { return std::abs(bottom - top); }
  extent_t size() const { return extent_t(width(), height()); }
  bool is_empty() const { return left >= right || top >= bottom; }

  friend constexpr bool operator==(const rect_t&, const rect_t&) = default;
};

}  // namespace base
