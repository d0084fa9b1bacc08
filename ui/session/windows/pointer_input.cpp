#include "ui/session/windows/pointer_input.h"

#include <cmath>

namespace ui {

namespace {

constexpr std::int32_t edge_zone = 120;

// One axis of the edge scrolling: the target fraction, and whether the
// axis takes part.
bool edge_axis(std::int32_t p, std::int32_t size, float ratio, float& last_ratio, float& start,
               float offset, float extent, float& target) {
  const bool near_low = p <= edge_zone && last_ratio > ratio;
  const bool near_high = !near_low && p >= size - edge_zone && ratio > last_ratio;
  if (!near_low && !near_high) {
    start = -1;
    target = last_ratio;
    return false;
  }
  if (start < 0) {
    const float range = extent - static_cast<float>(size);
    start = range > 0 ? offset / range : 0;
  }
  if (near_low) {
    target = p < 16 ? 0.0f : static_cast<float>(p) / edge_zone * start;
  } else if (p >= size - 15) {
    target = 1.0f;
  } else {
    const double s = start;
    const double t = static_cast<double>(p - size + edge_zone) / edge_zone;
    target = static_cast<float>(s + (1 - s) * t * t);
  }
  return true;
}

float sigmoid_fraction(std::int32_t p, std::int32_t size) {
  const float span = size > 1 ? static_cast<float>(size - 1) : 1.0f;
  return 1.0f / (1.0f + std::exp(-7.0f * (2.0f * static_cast<float>(p) / span - 1.0f)));
}

}  // namespace

view_point_t backing_point(double logical_x, double logical_y, double device_pixel_ratio) {
  const double ratio = device_pixel_ratio > 0 ? device_pixel_ratio : 1;
  return {static_cast<float>(logical_x * ratio), static_cast<float>(logical_y * ratio)};
}

std::int16_t wheel_value(float scaled_delta) {
  const float value = std::trunc(scaled_delta * 0.8f);
  if (!(value == value)) return 0;  // NaN
  if (value >= 32767.0f) return 32767;
  if (value <= -32768.0f) return -32768;
  return static_cast<std::int16_t>(value);
}

bool pointer_input_t::map(view_point_t at, std::int32_t& x, std::int32_t& y) const {
  if (!(at.x == at.x) || !(at.y == at.y) || std::fabs(at.x) > 1e9f || std::fabs(at.y) > 1e9f) {
    return false;
  }
  x = static_cast<std::int32_t>(at.x);
  y = static_cast<std::int32_t>(at.y);
  return mapper_ && mapper_(x, y);
}

void pointer_input_t::send(std::uint32_t mask, std::int32_t x, std::int32_t y, std::int16_t wheel) {
  // The wire carries the low 16 bits of each coordinate.
  session_->pointer_event(mask, static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y),
                          wheel);
}

void pointer_input_t::button(std::uint32_t code, view_point_t at) {
  static constexpr std::uint32_t masks[] = {pointer_left_down,  pointer_left_up,
                                            pointer_right_down, pointer_right_up,
                                            pointer_other_down, pointer_other_up};
  if (!session_ || code < 1 || code > 6) return;
  std::int32_t x = 0;
  std::int32_t y = 0;
  if (!map(at, x, y)) return;
  send(masks[code - 1], x, y, 0);
}

void pointer_input_t::moved(view_point_t at) {
  if (!session_) return;
  std::int32_t x = 0;
  std::int32_t y = 0;
  if (!map(at, x, y)) return;
  const auto px = static_cast<std::int32_t>(at.x);
  const auto py = static_cast<std::int32_t>(at.y);
  if (target_ && target_->view_mode() == 0 && width_ > 0 && height_ > 0) {
    if (edge_scroll_) {
      edge_scroll(px, py);
    } else {
      proportional_scroll(px, py);
    }
    // Where the pointer is after the scroll, then where it was before.
    std::int32_t after_x = 0;
    std::int32_t after_y = 0;
    if (map(at, after_x, after_y)) send(0, after_x, after_y, 0);
  }
  send(0, x, y, 0);
}

void pointer_input_t::edge_scroll(std::int32_t px, std::int32_t py) {
  float offset_x = 0;
  float offset_y = 0;
  float extent_w = 0;
  float extent_h = 0;
  target_->scroll_state(offset_x, offset_y, extent_w, extent_h);
  const float rx = static_cast<float>(px) / static_cast<float>(width_);
  const float ry = static_cast<float>(py) / static_cast<float>(height_);
  float fx = 0;
  float fy = 0;
  const bool x_part =
      edge_axis(px, width_, rx, last_ratio_x_, edge_start_x_, offset_x, extent_w, fx);
  const bool y_part =
      edge_axis(py, height_, ry, last_ratio_y_, edge_start_y_, offset_y, extent_h, fy);
  if (!x_part && !y_part) return;
  if (target_->scroll_to(fx, fy)) {
    last_ratio_x_ = rx;
    last_ratio_y_ = ry;
    target_->redraw();
  }
}

void pointer_input_t::proportional_scroll(std::int32_t px, std::int32_t py) {
  if (target_->scroll_to(sigmoid_fraction(px, width_), sigmoid_fraction(py, height_))) {
    target_->redraw();
  }
}

void pointer_input_t::wheel(view_point_t at, bool precise, float delta_x, float delta_y) {
  if (!session_) return;
  std::int32_t x = 0;
  std::int32_t y = 0;
  if (!map(at, x, y)) return;
  const float factor = precise ? 1.0f : 4.0f;
  const float dy = delta_y * factor;
  if (std::fabs(dy) >= 0.5f) send(0, x, y, wheel_value(dy));
  const float dx = delta_x * factor;
  if (std::fabs(dx) >= 0.5f) send(pointer_horizontal_wheel, x, y, wheel_value(dx));
}

}  // namespace ui
