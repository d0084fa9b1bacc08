#pragma once
// The integer geometry of screens, images and windows. A rectangle's right
// and bottom edges are exclusive for containment; its width and height are
// the absolute differences of the edges. Header-only, so that the display
// and capture code of every layer can use it.
//
// Arithmetic that would leave the 32-bit range saturates instead of
// overflowing, and a float result out of range (or NaN) is clamped before
// it is converted, since such a conversion is undefined.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace base {

namespace geometry_detail {

inline int32_t saturate(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

inline constexpr int32_t saturate(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

inline constexpr int32_t add(int32_t a, int32_t b) { return saturate(int64_t{a} + b); }
inline constexpr int32_t sub(int32_t a, int32_t b) { return saturate(int64_t{a} - b); }
inline constexpr int32_t distance(int32_t a, int32_t b) {
  const int64_t d = int64_t{b} - a;
  return saturate(d < 0 ? -d : d);
}

}  // namespace geometry_detail

struct point_t {
  int32_t x = 0;
  int32_t y = 0;

  constexpr point_t() = default;
  constexpr point_t(int32_t x_, int32_t y_) : x(x_), y(y_) {}

  constexpr point_t operator+(const point_t& o) const {
    return {geometry_detail::add(x, o.x), geometry_detail::add(y, o.y)};
  }
  constexpr point_t operator-(const point_t& o) const {
    return {geometry_detail::sub(x, o.x), geometry_detail::sub(y, o.y)};
  }
  // Each component divided as floats and truncated toward zero.
  point_t operator/(float divisor) const {
    return {geometry_detail::saturate(static_cast<double>(static_cast<float>(x) / divisor)),
            geometry_detail::saturate(static_cast<double>(static_cast<float>(y) / divisor))};
  }
  friend constexpr bool operator==(const point_t& a, const point_t& b) = default;
};

class extent_t {
 public:
  constexpr extent_t() = default;
  constexpr extent_t(int32_t width, int32_t height) : width_(width), height_(height) {}

  constexpr int32_t width() const { return width_; }
  constexpr int32_t height() const { return height_; }
  // In place: each field becomes field × factor + 0.5, truncated toward zero.
  void scale(double factor) {
    width_ = geometry_detail::saturate(width_ * factor + 0.5);
    height_ = geometry_detail::saturate(height_ * factor + 0.5);
  }
  friend constexpr bool operator==(const extent_t& a, const extent_t& b) = default;

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
};

struct rect_t {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  constexpr rect_t() = default;
  constexpr rect_t(int32_t left_, int32_t top_, int32_t right_, int32_t bottom_)
      : left(left_), top(top_), right(right_), bottom(bottom_) {}
  // (0, 0, width, height).
  constexpr explicit rect_t(const extent_t& size) : rect_t(0, 0, size.width(), size.height()) {}
  // The point is the top-left corner.
  constexpr rect_t(const point_t& origin, const extent_t& size)
      : rect_t(origin.x, origin.y, geometry_detail::add(origin.x, size.width()),
               geometry_detail::add(origin.y, size.height())) {}

  constexpr int32_t width() const { return geometry_detail::distance(left, right); }
  constexpr int32_t height() const { return geometry_detail::distance(top, bottom); }
  constexpr extent_t size() const { return {width(), height()}; }

  constexpr bool contains(const point_t& p) const {
    return left <= p.x && p.x < right && top <= p.y && p.y < bottom;
  }
  // The point moved into the rectangle; the right and bottom edges
  // themselves are allowed.
  constexpr point_t clamp(const point_t& p) const {
    return {std::min(std::max(p.x, left), right), std::min(std::max(p.y, top), bottom)};
  }
  constexpr void offset(int32_t dx, int32_t dy) {
    left = geometry_detail::add(left, dx);
    right = geometry_detail::add(right, dx);
    top = geometry_detail::add(top, dy);
    bottom = geometry_detail::add(bottom, dy);
  }
  constexpr void offset(const point_t& by) { offset(by.x, by.y); }
  // Moves the edges outwards: left - l, top - t, right + r, bottom + b.
  constexpr void grow(int32_t l, int32_t t, int32_t r, int32_t b) {
    left = geometry_detail::sub(left, l);
    top = geometry_detail::sub(top, t);
    right = geometry_detail::add(right, r);
    bottom = geometry_detail::add(bottom, b);
  }
  constexpr bool is_empty() const { return left >= right || top >= bottom; }
  // Any edge is not 0.
  constexpr bool is_set() const { return left != 0 || top != 0 || right != 0 || bottom != 0; }
  friend constexpr bool operator==(const rect_t& a, const rect_t& b) = default;
};

}  // namespace base
