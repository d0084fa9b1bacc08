#include <cmath>

#include "platform/render/render_api.h"

namespace platform::shapes {

std::vector<vertex_t> circle_points(float cx, float cy, float radius) {
  std::vector<vertex_t> points;
  points.reserve(50);
  for (int i = 0; i < 50; ++i) {
    const float angle = static_cast<float>(i) * 6.283f / 50.0f;
    points.push_back({std::cos(angle) * radius + cx, std::sin(angle) * radius + cy});
  }
  return points;
}

arrow_t arrow(float x1, float y1, float x2, float y2) {
  const float mx = (x1 + x2) / 2;
  const float my = (y1 + y2) / 2;
  const float dx = x2 - x1;
  const float dy = y2 - y1;
  const float len = std::sqrt(dx * dx + dy * dy);
  // ln(0) has no finite width: a point-long arrow draws nothing.
  if (!(len > 0)) return {};
  const float k = 4.0f * std::log(len) / std::max(len, 1.0f);
  const float px = dx * k;
  const float py = dy * k;
  arrow_t out;
  out.shaft = {{x1 + py, y1 - px}, {mx + py, my - px}, {mx - py, my + px}, {x1 - py, y1 + px}};
  out.head = {{mx - 2 * py, my + 2 * px}, {x2, y2}, {mx + 2 * py, my - 2 * px}};
  return out;
}

}  // namespace platform::shapes
