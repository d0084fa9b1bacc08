#pragma once
// The shapes of the controlled side's whiteboard, kept in desktop points
// (root-window pixels, y down): free hand, line, rectangle, circle and
// arrow, outlined or filled. Each draws itself through a canvas, answers
// the eraser's hit test and follows the pointer while it is drawn.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/strings/geometry.h"
#include "protocol/peer/desktop_packets.h"

namespace ui::wb {

// The whiteboard tools are the wire's.
using app::dt_arrow;
using app::dt_circle;
using app::dt_clear_all;
using app::dt_erase;
using app::dt_filled_arrow;
using app::dt_filled_circle;
using app::dt_filled_rect;
using app::dt_freehand;
using app::dt_line;
using app::dt_none;
using app::dt_pointer;
using app::dt_rect;

// Colours are words with red in the lowest byte, alpha in the highest.
class i_canvas_t {
 public:
  virtual ~i_canvas_t() = default;
  virtual void draw_line(base::point_t from, base::point_t to, std::uint32_t colour,
                         float width) = 0;
  virtual void draw_rect(base::point_t from, base::point_t to, std::uint32_t colour) = 0;
  virtual void fill_rect(base::point_t from, base::point_t to, std::uint32_t colour) = 0;
  virtual void draw_circle(base::point_t centre, std::uint32_t colour, float radius) = 0;
  virtual void fill_circle(base::point_t centre, std::uint32_t colour, float radius) = 0;
  virtual void draw_arrow(base::point_t from, base::point_t to, std::uint32_t colour) = 0;
  virtual void fill_arrow(base::point_t from, base::point_t to, std::uint32_t colour) = 0;
};

class shape_t {
 public:
  virtual ~shape_t() = default;
  virtual void draw(i_canvas_t& canvas) const = 0;
  virtual bool hit_test(base::point_t q) const = 0;
  virtual void update(base::point_t p) = 0;
  virtual const char* name() const = 0;
  // Points the shape keeps (a free-hand stroke grows; the others are fixed).
  virtual std::size_t point_count() const { return 2; }
};

// A free-hand stroke keeps at most this many points: beyond it every
// second point goes, so a long stroke stays drawable at its full length.
inline constexpr std::size_t max_stroke_points = 2048;

// The shape a press with `tool` starts at `at`; null for the tools that
// draw nothing (none, erase, clear, pointer and unknown values).
std::unique_ptr<shape_t> make_shape(std::uint8_t tool, std::uint32_t colour, base::point_t at);

// Strictly inside the band of `half_width` to each side of the segment.
bool in_band(base::point_t p0, base::point_t p1, float half_width, base::point_t q);
// Inside the arrow's outline (shaft from the start to the middle, head
// from the middle to the end).
bool in_arrow(base::point_t from, base::point_t to, base::point_t q);

}  // namespace ui::wb
