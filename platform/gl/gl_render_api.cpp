/*
 * Draws flat shapes and textured rectangles with fixed-function OpenGL in the context current on
 * the calling thread. init() sets the state that the drawing methods build on: texturing on, depth
 * test and culling off. Shapes without a texture switch texturing off for their own vertices and
 * on again afterwards, while the texture methods hold a texture_binding_t on the given name for
 * the length of the call. set_viewport() makes one unit one pixel with y growing upwards, which is
 * why read_pixels() flips the rows it returns.
 */
#include "platform/gl/gl_render_api.h"

// glBlendFuncSeparate is OpenGL 1.4: declared by the extension header.
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
// Mesa's libraries reach their thread-locals through __tls_get_addr. GCC
// 12's sanitizer runtime takes a block whose address happens to fit for one
// with an old glibc header and gives the leak checker a bogus range, which
// kills its tracer at exit. Our own thread-locals are static TLS, so every
// binary that draws with GL keeps its leak check without the interceptor.
extern "C" __attribute__((weak)) const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}
#endif

namespace platform::gl {
namespace {

// glEnd on every way out of a glBegin block, exceptions included.
class primitive_scope_t {
 public:
  // OpenGL accepts little more than vertex, colour and texture coordinate calls until glEnd, so
  // state such as line width or the bound texture must be set before this object exists.
  explicit primitive_scope_t(GLenum mode) { glBegin(mode); }
  ~primitive_scope_t() { glEnd(); }
  // A copy would call glEnd a second time for the same glBegin.
  primitive_scope_t(const primitive_scope_t&) = delete;
  primitive_scope_t& operator=(const primitive_scope_t&) = delete;
};

// Colour, line width and texturing come from the state the caller has set; the mode alone decides
// how the points are joined.
void polygon(GLenum mode, const std::vector<shapes::vertex_t>& points) {
  primitive_scope_t scope(mode);
  for (const auto& p : points) glVertex2d(p.x, p.y);
}

}  // namespace

int gl_render_api_t::init() {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Modelview is left as the selected matrix, here and in set_viewport(), so later matrix calls do
  // not alter the projection.
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_TEXTURE_2D);
  // Without culling and depth test, a rectangle given with swapped corners still shows, and later
  // drawing covers earlier drawing.
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  return 0;
}

std::string gl_render_api_t::version_text() {
  const auto* text = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  // glGetString gives null when it fails, for example with no current context, and a std::string
  // must not be built from null.
  return text != nullptr ? std::string(text) : std::string();
}

int gl_render_api_t::enable_alpha_blending() {
  set_blending(true);
  return 0;
}

void gl_render_api_t::flush() { glFlush(); }
void gl_render_api_t::finish() { glFinish(); }

void gl_render_api_t::clear(float r, float g, float b, float a) {
  // The clear ignores blending but obeys the scissor box, so with the scissor test on just that
  // part of the target is cleared.
  glClearColor(r, g, b, a);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void gl_render_api_t::set_viewport(std::uint32_t w, std::uint32_t h) {
  width_ = w;
  height_ = h;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glViewport(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
  // With w = 800 and h = 600, the point (0, 0) is the lower left corner and (800, 600) the upper
  // right one. Drawing happens at z = 0, which lies on the near plane of this volume.
  glOrtho(0, w, 0, h, 0, 128);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

// The colours belong to corners: c1 to (x0, y0), c2 to (x0, y1), c3 to (x1, y0) and c4 to (x1,
// y1). The vertices are sent in the order c4, c2, c1, c3, which walks round the rectangle; sent as
// c1 to c4 the quad would cross itself.
void gl_render_api_t::fill_rect_gradient(colour3_t c1, colour3_t c2, colour3_t c3, colour3_t c4,
                                         float x0, float y0, float x1, float y1) {
  glDisable(GL_TEXTURE_2D);
  {
    primitive_scope_t scope(GL_QUADS);
    glColor4f(c4.r, c4.g, c4.b, 1);
    glVertex3f(x1, y1, 0);
    glColor4f(c2.r, c2.g, c2.b, 1);
    glVertex3f(x0, y1, 0);
    glColor4f(c1.r, c1.g, c1.b, 1);
    glVertex3f(x0, y0, 0);
    glColor4f(c3.r, c3.g, c3.b, 1);
    glVertex3f(x1, y0, 0);
  }
  glEnable(GL_TEXTURE_2D);
}

std::uint32_t gl_render_api_t::create_texture(std::int32_t w, std::int32_t h) {
  GLuint name = 0;
  glGenTextures(1, &name);
  texture_binding_t binding(*this, name);
  // The default minifying filter wants mipmaps. As level 0 alone is given here, the texture would
  // be incomplete and not be sampled without this setting.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Clamping keeps linear filtering at one edge from mixing in texels of the opposite edge.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // A null pointer reserves the storage without filling it; the content is undefined until
  // update_texture() writes it. The caller owns the returned name and gives it back through
  // delete_texture().
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  return name;
}

void gl_render_api_t::delete_texture(std::uint32_t name) {
  const GLuint texture = name;
  // OpenGL silently ignores the name 0 here.
  glDeleteTextures(1, &texture);
}

void gl_render_api_t::update_texture(std::uint32_t name, std::int32_t row_length, std::int32_t,
                                     const std::vector<rect_t>& rects, const bgra_view_t& image) {
  texture_binding_t binding(*this, name);
  const std::uint8_t* bits = image.data;
  // The row length counts pixels, whereas image.stride counts bytes. Both must describe the same
  // picture: a stride of 400 goes with a row length of 100.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  for (const rect_t& rect : rects) {
    // A rectangle that reaches past the picture is skipped whole, not clipped: left 90 and right
    // 110 give w = 20, and 90 + 20 exceeds an image width of 100.
    const std::int32_t w = std::abs(rect.right - rect.left);
    const std::int32_t h = std::abs(rect.bottom - rect.top);
    // The rows come from the picture itself; a region outside it is not read.
    if (bits == nullptr || rect.left < 0 || rect.top < 0 || rect.left + w > image.width ||
        rect.top + h > image.height) {
      continue;
    }
    // The source pointer starts at the rectangle's own first pixel: with left 10, top 2 and a
    // stride of 400 it is 2 * 400 + 10 * 4 = 840 bytes in.
    glTexSubImage2D(GL_TEXTURE_2D, 0, rect.left, rect.top, w, h, GL_BGRA, GL_UNSIGNED_BYTE,
                    bits + rect.top * image.stride + std::int64_t{rect.left} * 4);
  }
  // Pixel store settings outlive the call, so a row length left behind would skew later uploads
  // that expect tightly packed rows.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void gl_render_api_t::draw_texture(std::uint32_t name, float x0, float y0, float x1, float y1,
                                   float s0, float t0, float s1, float t1) {
  texture_binding_t binding(*this, name);
  // Under the default texture environment the current colour multiplies the texels; white leaves
  // them as they are, whatever colour a shape set before.
  glColor4f(1, 1, 1, 1);
  // Declared after the binding, so glEnd runs before the binding is destroyed; a texture may not
  // be bound inside glBegin.
  primitive_scope_t scope(GL_QUADS);
  glTexCoord2f(s0, t1);
  glVertex3f(x0, y1, 0);
  glTexCoord2f(s1, t1);
  glVertex3f(x1, y1, 0);
  glTexCoord2f(s1, t0);
  glVertex3f(x1, y0, 0);
  // t0 belongs to y0 and t1 to y1. As y grows upwards and the first uploaded row lies at t = 0, a
  // caller who wants that row on top swaps either pair.
  glTexCoord2f(s0, t0);
  glVertex3f(x0, y0, 0);
}

void gl_render_api_t::draw_texture_quads(std::uint32_t name, const float* vertices,
                                         const float* texcoords, std::int32_t count) {
  texture_binding_t binding(*this, name);
  glColor4f(1, 1, 1, 1);
  primitive_scope_t scope(GL_QUADS);
  // count is in quads: 2 quads are 8 vertices, so both arrays must hold 16 floats, as x, y and s,
  // t pairs. A count of zero or less draws nothing.
  for (std::int32_t i = 0; i < count * 4; ++i) {
    glTexCoord2f(texcoords[2 * i], texcoords[2 * i + 1]);
    glVertex3f(vertices[2 * i], vertices[2 * i + 1], 0);
  }
}

void gl_render_api_t::bind_texture(std::uint32_t target, std::uint32_t name) {
  glBindTexture(target, name);
}

void gl_render_api_t::set_blending(bool on) {
  // Red 1 at alpha 0.5 on a clear target gives colour 1 * 0.5 = 0.5 and alpha 0.5 * 1 = 0.5;
  // weighting alpha by itself would store 0.25.
  if (on) {
    glEnable(GL_BLEND);
    // Colour by the source's alpha; the target's alpha gains the source's
    // coverage (not its square), so a picture drawn on a clear target holds
    // premultiplied colour with the alpha it was drawn at.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  } else {
    glDisable(GL_BLEND);
  }
}

void gl_render_api_t::set_scissor_enabled(bool on) {
  if (on) {
    glEnable(GL_SCISSOR_TEST);
  } else {
    glDisable(GL_SCISSOR_TEST);
  }
}

void gl_render_api_t::set_scissor(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  // The box is in window pixels from the lower left corner and takes effect while the scissor test
  // is enabled.
  glScissor(x, y, w, h);
}

void gl_render_api_t::draw_line(float x1, float y1, float x2, float y2, float r, float g, float b,
                                float a, float width) {
  glDisable(GL_TEXTURE_2D);
  glLineWidth(width);
  glColor4f(r, g, b, a);
  polygon(GL_LINES, {{x1, y1}, {x2, y2}});
  glEnable(GL_TEXTURE_2D);
}

void gl_render_api_t::draw_rect_outline(float x1, float y1, float x2, float y2, float r, float g,
                                        float b, float a) {
  glDisable(GL_TEXTURE_2D);
  glLineWidth(2);
  glColor4f(r, g, b, a);
  // GL_LINES takes points in pairs, so the corners are repeated: eight points make four sides.
  polygon(GL_LINES,
          {{x1, y1}, {x2, y1}, {x2, y1}, {x2, y2}, {x2, y2}, {x1, y2}, {x1, y2}, {x1, y1}});
  glEnable(GL_TEXTURE_2D);
}

void gl_render_api_t::fill_rect(float x1, float y1, float x2, float y2, float r, float g, float b,
                                float a) {
  glDisable(GL_TEXTURE_2D);
  glLineWidth(2);
  glColor4f(r, g, b, a);
  polygon(GL_QUADS, {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}});
  glEnable(GL_TEXTURE_2D);
}

void gl_render_api_t::draw_circle(float cx, float cy, float radius, float r, float g, float b,
                                  float a) {
  glDisable(GL_TEXTURE_2D);
  glLineWidth(2);
  glColor4f(r, g, b, a);
  // The loop mode joins the last point to the first, so the outline closes by itself.
  polygon(GL_LINE_LOOP, shapes::circle_points(cx, cy, radius));
  glEnable(GL_TEXTURE_2D);
}

void gl_render_api_t::fill_circle(float cx, float cy, float radius, float r, float g, float b,
                                  float a) {
  glDisable(GL_TEXTURE_2D);
  glLineWidth(2);
  glColor4f(r, g, b, a);
  // A fan shares its first point among its triangles, which fills the outline because a circle is
  // convex.
  polygon(GL_TRIANGLE_FAN, shapes::circle_points(cx, cy, radius));
  glEnable(GL_TEXTURE_2D);
}

void gl_render_api_t::draw_arrow(float x1, float y1, float x2, float y2, float r, float g, float b,
                                 float a) {
  const shapes::arrow_t arrow = shapes::arrow(x1, y1, x2, y2);
  // An arrow without a shaft draws nothing, not even a head, and returns before any state is
  // changed.
  if (arrow.shaft.empty()) return;
  glDisable(GL_TEXTURE_2D);
  glColor4f(r, g, b, a);
  polygon(GL_QUADS, arrow.shaft);
  polygon(GL_TRIANGLES, arrow.head);
  glEnable(GL_TEXTURE_2D);
}

void gl_render_api_t::read_pixels(std::int32_t width, std::int32_t height,
                                  std::vector<std::uint8_t>& out) {
  // A negative size must not reach the casts below, where it would turn into a huge buffer size.
  if (width <= 0 || height <= 0) {
    out.clear();
    return;
  }
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  std::vector<std::uint8_t> bottom_up(row * static_cast<std::size_t>(height));
  // Pixels of four bytes leave no padding at this alignment, and row length 0 means the width
  // read, so rows are exactly `row` bytes apart.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glFinish();
  glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, bottom_up.data());
  out.resize(bottom_up.size());
  for (std::int32_t y = 0; y < height; ++y) {
    // OpenGL delivers the bottom row first. For width 2 and height 3 a row is 8 bytes, and output
    // row 0 comes from offset (3 - 1 - 0) * 8 = 16.
    std::memcpy(&out[static_cast<std::size_t>(y) * row],
                &bottom_up[static_cast<std::size_t>(height - 1 - y) * row], row);
  }
}

}  // namespace platform::gl
