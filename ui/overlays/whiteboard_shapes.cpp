#include "ui/overlays/whiteboard_shapes.h"

#include <algorithm>
#include <cmath>

namespace ui::wb {

namespace {

struct vec_t {
  double x = 0;
  double y = 0;
};

vec_t vec(base::point_t p) { return {static_cast<double>(p.x), static_cast<double>(p.y)}; }
vec_t operator+(vec_t a, vec_t b) { return {a.x + b.x, a.y + b.y}; }
vec_t operator-(vec_t a, vec_t b) { return {a.x - b.x, a.y - b.y}; }
vec_t operator*(vec_t a, double k) { return {a.x * k, a.y * k}; }

double cross(vec_t a, vec_t b, vec_t q) {
  return (b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x);
}

// Strictly inside a convex polygon, whichever way round it is given.
bool strictly_inside(const std::vector<vec_t>& polygon, vec_t q) {
  bool positive = false;
  bool negative = false;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const double c = cross(polygon[i], polygon[(i + 1) % polygon.size()], q);
    if (c == 0) return false;
    (c > 0 ? positive : negative) = true;
  }
  return positive != negative;
}

double distance(vec_t a, vec_t b) { return std::hypot(a.x - b.x, a.y - b.y); }

class free_hand_t final : public shape_t {
 public:
  explicit free_hand_t(std::uint32_t colour) : colour_(colour) {}
  void draw(i_canvas_t& canvas) const override {
    for (std::size_t i = 1; i < points_.size(); ++i) {
      canvas.draw_line(points_[i - 1], points_[i], colour_, width_);
    }
  }
  bool hit_test(base::point_t q) const override {
    for (std::size_t i = 1; i < points_.size(); ++i) {
      // The origin stands for "no previous point".
      if (points_[i - 1].x == 0 && points_[i - 1].y == 0) continue;
      if (in_band(points_[i - 1], points_[i], width_ + 5.0f, q)) return true;
    }
    return false;
  }
  void update(base::point_t p) override {
    points_.push_back(p);
    if (points_.size() <= max_stroke_points) return;
    std::vector<base::point_t> kept;
    kept.reserve(points_.size() / 2 + 1);
    for (std::size_t i = 0; i < points_.size(); i += 2) kept.push_back(points_[i]);
    if (!(kept.back() == points_.back())) kept.push_back(points_.back());
    points_.swap(kept);
  }
  const char* name() const override { return "free_hand"; }
  std::size_t point_count() const override { return points_.size(); }

 private:
  std::vector<base::point_t> points_;
  std::uint32_t colour_;
  float width_ = 2.0f;
};

class two_point_t : public shape_t {
 public:
  two_point_t(std::uint32_t colour, base::point_t at) : start_(at), end_(at), colour_(colour) {}
  void update(base::point_t p) override { end_ = p; }

 protected:
  base::point_t start_;
  base::point_t end_;
  std::uint32_t colour_;
};

class line_t final : public two_point_t {
 public:
  using two_point_t::two_point_t;
  void draw(i_canvas_t& canvas) const override { canvas.draw_line(start_, end_, colour_, width_); }
  bool hit_test(base::point_t q) const override { return in_band(start_, end_, width_, q); }
  const char* name() const override { return "line"; }

 private:
  float width_ = 2.0f;
};

class rectangle_t final : public two_point_t {
 public:
  rectangle_t(std::uint32_t colour, base::point_t at, bool filled)
      : two_point_t(colour, at), filled_(filled) {}
  void draw(i_canvas_t& canvas) const override {
    if (filled_) {
      canvas.fill_rect(start_, end_, colour_);
    } else {
      canvas.draw_rect(start_, end_, colour_);
    }
  }
  bool hit_test(base::point_t q) const override {
    const std::int32_t left = std::min(start_.x, end_.x);
    const std::int32_t right = std::max(start_.x, end_.x);
    const std::int32_t top = std::min(start_.y, end_.y);
    const std::int32_t bottom = std::max(start_.y, end_.y);
    return left <= q.x && q.x < right && top <= q.y && q.y < bottom;
  }
  const char* name() const override { return filled_ ? "filled_rectangle" : "rectangle"; }

 private:
  bool filled_;
};

class circle_t final : public shape_t {
 public:
  circle_t(std::uint32_t colour, base::point_t at, bool filled)
      : anchor_(at), centre_(at), current_(at), colour_(colour), filled_(filled) {}
  void draw(i_canvas_t& canvas) const override {
    const float radius = static_cast<float>(distance(vec(current_), vec(centre_)));
    if (filled_) {
      canvas.fill_circle(centre_, colour_, radius);
    } else {
      canvas.draw_circle(centre_, colour_, radius);
    }
  }
  bool hit_test(base::point_t q) const override {
    return distance(vec(q), vec(centre_)) <= distance(vec(current_), vec(centre_));
  }
  void update(base::point_t p) override {
    centre_ = {static_cast<std::int32_t>((static_cast<std::int64_t>(anchor_.x) + p.x) / 2),
               static_cast<std::int32_t>((static_cast<std::int64_t>(anchor_.y) + p.y) / 2)};
    current_ = p;
  }
  const char* name() const override { return filled_ ? "filled_circle" : "circle"; }
  std::size_t point_count() const override { return 3; }

 private:
  base::point_t anchor_;
  base::point_t centre_;
  base::point_t current_;
  std::uint32_t colour_;
  bool filled_;
};

class arrow_t final : public two_point_t {
 public:
  arrow_t(std::uint32_t colour, base::point_t at, bool filled)
      : two_point_t(colour, at), filled_(filled) {}
  void draw(i_canvas_t& canvas) const override {
    if (filled_) {
      canvas.fill_arrow(start_, end_, colour_);
    } else {
      canvas.draw_arrow(start_, end_, colour_);
    }
  }
  bool hit_test(base::point_t q) const override { return in_arrow(start_, end_, q); }
  const char* name() const override { return filled_ ? "filled_arrow" : "arrow"; }

 private:
  bool filled_;
};

}  // namespace

bool in_band(base::point_t p0, base::point_t p1, float half_width, base::point_t q) {
  const vec_t a = vec(p0);
  const vec_t b = vec(p1);
  const vec_t along = b - a;
  const double length = std::max(std::hypot(along.x, along.y), 1.0);
  const vec_t d = along * (1.0 / length);
  const vec_t n = vec_t{-d.y, d.x} * static_cast<double>(half_width);
  return strictly_inside({a - n, a + n, b + n, b - n}, vec(q));
}

bool in_arrow(base::point_t from, base::point_t to, base::point_t q) {
  const vec_t s = vec(from);
  const vec_t e = vec(to);
  const vec_t delta = e - s;
  const double length = std::hypot(delta.x, delta.y);
  // Shorter than a point, the arrow has no outline (ln would not be finite).
  if (length < 1.0) return false;
  const double k = 4.0 * std::log(length) / std::max(length, 1.0);
  const vec_t v = vec_t{delta.y, -delta.x} * k;
  const vec_t m = (s + e) * 0.5;
  return strictly_inside({s + v, m + v, m - v, s - v}, vec(q)) ||
         strictly_inside({m - v * 2.0, e, m + v * 2.0}, vec(q));
}

std::unique_ptr<shape_t> make_shape(std::uint8_t tool, std::uint32_t colour, base::point_t at) {
  switch (tool) {
    case dt_freehand:
      return std::make_unique<free_hand_t>(colour);
    case dt_line:
      return std::make_unique<line_t>(colour, at);
    case dt_rect:
    case dt_filled_rect:
      return std::make_unique<rectangle_t>(colour, at, tool == dt_filled_rect);
    case dt_circle:
    case dt_filled_circle:
      return std::make_unique<circle_t>(colour, at, tool == dt_filled_circle);
    case dt_arrow:
    case dt_filled_arrow:
      return std::make_unique<arrow_t>(colour, at, tool == dt_filled_arrow);
    default:
      return nullptr;
  }
}

}  // namespace ui::wb
