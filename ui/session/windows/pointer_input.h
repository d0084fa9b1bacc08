#pragma once
// The remote view's pointer as the session hears it: view points in
// backing pixels, mapped onto the remote screen, sent as the session
// input's pointer events (button masks 1/2 left down/up, 4/8 right, 16/32
// other, 0 a move or the vertical wheel, 0x400 the horizontal wheel), and
// the scrolling of a picture larger than the view when the pointer nears
// an edge. No Qt here: the view hands in what its events say.

#include <cstdint>
#include <functional>

#include "session/outgoing/session_interfaces.h"

namespace ui {

inline constexpr std::uint32_t pointer_left_down = 1;
inline constexpr std::uint32_t pointer_left_up = 2;
inline constexpr std::uint32_t pointer_right_down = 4;
inline constexpr std::uint32_t pointer_right_up = 8;
inline constexpr std::uint32_t pointer_other_down = 16;
inline constexpr std::uint32_t pointer_other_up = 32;
inline constexpr std::uint32_t pointer_horizontal_wheel = 0x400;

// A point of the view in backing pixels: the logical point times the
// device pixel ratio, whatever the ratio (bounds are in backing pixels
// too, so a point left in logical units would land short at 1.5).
struct view_point_t {
  float x = 0;
  float y = 0;
};
view_point_t backing_point(double logical_x, double logical_y, double device_pixel_ratio);

// The remote picture as the edge scrolling moves it.
class i_scroll_target_t {
 public:
  virtual ~i_scroll_target_t() = default;
  // 0 original size; other modes do not scroll.
  virtual std::uint32_t view_mode() = 0;
  // The scroll offset and the viewport's extent, in pixels.
  virtual void scroll_state(float& offset_x, float& offset_y, float& extent_w, float& extent_h) = 0;
  // Scrolls to fractions 0..1 of the scrollable range; true when it moved.
  virtual bool scroll_to(float fx, float fy) = 0;
  virtual void redraw() = 0;
};

class pointer_input_t {
 public:
  // View point to remote point in place; false off the remote image.
  using mapper_t = std::function<bool(std::int32_t& x, std::int32_t& y)>;

  // Neither is owned; `session` null sends nothing.
  pointer_input_t(app::i_session_input_t* session, mapper_t mapper)
      : session_(session), mapper_(std::move(mapper)) {}

  void set_session(app::i_session_input_t* session) { session_ = session; }
  // Null: no scrolling.
  void set_scroll_target(i_scroll_target_t* target) { target_ = target; }
  void set_edge_scroll(bool on) { edge_scroll_ = on; }
  // The view's size in backing pixels.
  void set_view_size(std::int32_t width, std::int32_t height) {
    width_ = width;
    height_ = height;
  }

  // Codes 1 to 6: left down, left up, right down, right up, other down,
  // other up; other codes send nothing.
  void button(std::uint32_t code, view_point_t at);
  void moved(view_point_t at);
  // Deltas as the device reports them; `precise` for trackpads and smooth
  // wheels (a line-based wheel counts four times).
  void wheel(view_point_t at, bool precise, float delta_x, float delta_y);

  // The scroll fractions where the pointer entered an edge zone; -1 outside.
  float edge_start_x() const { return edge_start_x_; }
  float edge_start_y() const { return edge_start_y_; }

 private:
  bool map(view_point_t at, std::int32_t& x, std::int32_t& y) const;
  void send(std::uint32_t mask, std::int32_t x, std::int32_t y, std::int16_t wheel);
  void edge_scroll(std::int32_t px, std::int32_t py);
  void proportional_scroll(std::int32_t px, std::int32_t py);

  app::i_session_input_t* session_;
  mapper_t mapper_;
  i_scroll_target_t* target_ = nullptr;
  bool edge_scroll_ = true;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  float edge_start_x_ = -1;
  float edge_start_y_ = -1;
  float last_ratio_x_ = 0;
  float last_ratio_y_ = 0;
};

// A scaled wheel delta as the 16-bit wheel value: 0.8 of it, truncated
// towards zero and held within 16 bits (a huge delta gives the largest
// value rather than undefined wrap-around).
std::int16_t wheel_value(float scaled_delta);

}  // namespace ui
