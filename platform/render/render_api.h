#pragma once
// The drawing layer of a view of the remote screen: an orthographic
// projection in view pixels (origin bottom left), textures filled from
// 4-byte blue-green-red-alpha pixels, textured and coloured quads, lines,
// rectangles, circles and arrows, scissor and alpha blending. It keeps no
// drawing state beyond the last viewport size. Calls are made only while
// the view's context is current (i_render_surface_t::run_in_context); the
// OpenGL backend is fixed-function immediate mode, the CPU one draws the
// same into memory.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/display/rect.h"

namespace platform {

// A colour triple, drawn with alpha 1.
struct colour3_t {
  float r = 0;
  float g = 0;
  float b = 0;
};

// Pixels of format 1 (B, G, R, A bytes), row 0 at the top.
struct bgra_view_t {
  const std::uint8_t* data = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int64_t stride = 0;
};

// The 2D texture target (GL_TEXTURE_2D), the one target textures are bound to.
inline constexpr std::uint32_t texture_2d_target = 0x0DE1;
// What GL hands out for an invalid value; the renderer treats it as "no texture".
inline constexpr std::uint32_t failed_texture_name = 1281;

class i_render_api_t {
 public:
  virtual ~i_render_api_t() = default;

  // Projection identity, 2D texturing on, face culling and depth test off.
  virtual int init() = 0;
  // The version text of the drawing backend (GL_VERSION), for the log.
  virtual std::string version_text() { return std::string(); }
  virtual int enable_alpha_blending() = 0;
  virtual void begin_frame() = 0;
  virtual void flush() = 0;
  virtual void finish() = 0;
  virtual void clear(float r, float g, float b, float a) = 0;
  // x runs 0..w to the right, y 0..h upwards.
  virtual void set_viewport(std::uint32_t w, std::uint32_t h) = 0;
  // c1 at (x0, y0), c2 at (x0, y1), c3 at (x1, y0), c4 at (x1, y1).
  virtual void fill_rect_gradient(colour3_t c1, colour3_t c2, colour3_t c3, colour3_t c4, float x0,
                                  float y0, float x1, float y1) = 0;
  virtual std::int32_t preferred_pixel_format() { return 1; }
  virtual std::uint32_t create_texture(std::int32_t w, std::int32_t h) = 0;
  virtual void delete_texture(std::uint32_t name) = 0;
  // Each rectangle (top-left origin, in texture pixels) replaces the same
  // place of the texture with the image's pixels there; `row_length` is the
  // image width in pixels.
  virtual void update_texture(std::uint32_t name, std::int32_t row_length, std::int32_t height,
                              const std::vector<rect_t>& rects, const bgra_view_t& image) = 0;
  // (x0, y1) takes (s0, t1), (x1, y1) (s1, t1), (x1, y0) (s1, t0), (x0, y0)
  // (s0, t0); texture row 0 is t = 0.
  virtual void draw_texture(std::uint32_t name, float x0, float y0, float x1, float y1, float s0,
                            float t0, float s1, float t1) = 0;
  // Quad i takes floats 8i..8i+7 of both arrays as four (x, y) and (s, t) pairs.
  virtual void draw_texture_quads(std::uint32_t name, const float* vertices, const float* texcoords,
                                  std::int32_t count) = 0;
  virtual void bind_texture(std::uint32_t target, std::uint32_t name) = 0;
  virtual void set_blending(bool on) = 0;
  virtual void set_scissor_enabled(bool on) = 0;
  virtual void set_scissor(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) = 0;
  virtual bool is_ready() { return true; }
  virtual void draw_line(float x1, float y1, float x2, float y2, float r, float g, float b, float a,
                         float width) = 0;
  virtual void draw_rect_outline(float x1, float y1, float x2, float y2, float r, float g, float b,
                                 float a) = 0;
  virtual void fill_rect(float x1, float y1, float x2, float y2, float r, float g, float b,
                         float a) = 0;
  virtual void draw_circle(float cx, float cy, float radius, float r, float g, float b,
                           float a) = 0;
  virtual void fill_circle(float cx, float cy, float radius, float r, float g, float b,
                           float a) = 0;
  virtual void draw_arrow(float x1, float y1, float x2, float y2, float r, float g, float b,
                          float a) = 0;

  // What the view shows now, `out` as width x height format-1 pixels with
  // row 0 at the top (snapshots, tests).
  virtual void read_pixels(std::int32_t width, std::int32_t height,
                           std::vector<std::uint8_t>& out) = 0;
};

// Binds a texture to the 2D target while it lives.
class texture_binding_t {
 public:
  texture_binding_t(i_render_api_t& api, std::uint32_t name) : api_(api) {
    api_.bind_texture(texture_2d_target, name);
  }
  ~texture_binding_t() { api_.bind_texture(texture_2d_target, 0); }
  texture_binding_t(const texture_binding_t&) = delete;
  texture_binding_t& operator=(const texture_binding_t&) = delete;

 private:
  i_render_api_t& api_;
};

// The shapes every backend draws alike, as vertex lists.
namespace shapes {

struct vertex_t {
  float x = 0;
  float y = 0;
};

// 50 points on the circle, the first at angle 0.
std::vector<vertex_t> circle_points(float cx, float cy, float radius);
// The shaft quad (4 points) and the head triangle (3); an arrow whose ends
// coincide has neither.
struct arrow_t {
  std::vector<vertex_t> shaft;
  std::vector<vertex_t> head;
};
arrow_t arrow(float x1, float y1, float x2, float y2);

}  // namespace shapes

}  // namespace platform
