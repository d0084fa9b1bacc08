/*
 * Declares the OpenGL implementation of i_render_api_t. The object holds no context and no
 * textures, just the last viewport size; the rest of its state lives in the OpenGL context. A
 * caller therefore makes a context current first, calls init() for the base state and
 * set_viewport() for the coordinates, and then draws. Texture names handed out belong to the
 * caller.
 */
#pragma once
// Internal to the OpenGL backends: the drawing layer over the context that
// is current.

#include <cstdint>
#include <string>

#include "platform/render/render_api.h"

namespace platform::gl {

// Nothing here locks or checks for a context, so the owner must see to both. The destructor frees
// no textures, so names from create_texture() need delete_texture() while their context is
// current.
class gl_render_api_t final : public i_render_api_t {
 public:
  int init() override;
  std::string version_text() override;
  int enable_alpha_blending() override;
  // Nothing is prepared per frame; state set earlier, such as blending or scissor, carries over.
  void begin_frame() override {}
  void flush() override;
  void finish() override;
  void clear(float r, float g, float b, float a) override;
  void set_viewport(std::uint32_t w, std::uint32_t h) override;
  void fill_rect_gradient(colour3_t c1, colour3_t c2, colour3_t c3, colour3_t c4, float x0,
                          float y0, float x1, float y1) override;
  std::uint32_t create_texture(std::int32_t w, std::int32_t h) override;
  void delete_texture(std::uint32_t name) override;
  void update_texture(std::uint32_t name, std::int32_t row_length, std::int32_t height,
                      const std::vector<rect_t>& rects, const bgra_view_t& image) override;
  void draw_texture(std::uint32_t name, float x0, float y0, float x1, float y1, float s0, float t0,
                    float s1, float t1) override;
  void draw_texture_quads(std::uint32_t name, const float* vertices, const float* texcoords,
                          std::int32_t count) override;
  void bind_texture(std::uint32_t target, std::uint32_t name) override;
  void set_blending(bool on) override;
  void set_scissor_enabled(bool on) override;
  void set_scissor(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) override;
  void draw_line(float x1, float y1, float x2, float y2, float r, float g, float b, float a,
                 float width) override;
  void draw_rect_outline(float x1, float y1, float x2, float y2, float r, float g, float b,
                         float a) override;
  void fill_rect(float x1, float y1, float x2, float y2, float r, float g, float b,
                 float a) override;
  void draw_circle(float cx, float cy, float radius, float r, float g, float b, float a) override;
  void fill_circle(float cx, float cy, float radius, float r, float g, float b, float a) override;
  void draw_arrow(float x1, float y1, float x2, float y2, float r, float g, float b,
                  float a) override;
  void read_pixels(std::int32_t width, std::int32_t height,
                   std::vector<std::uint8_t>& out) override;

  // The size last given to set_viewport(), not one asked from OpenGL; zero before the first call.
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

 private:
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

}  // namespace platform::gl
