// The CPU backend: the same fixed-function drawing rasterised into memory.
// Polygons cover the pixels whose centres lie inside (edges shared by two
// triangles go to one of them), textures are sampled at the pixel centre
// from the nearest texel, colours are interpolated across each triangle, so
// axis-aligned pictures at 1:1 come out as OpenGL draws them.
// Drawing is kept as a list until the pixels are read, so what a later
// opaque rectangle covers (the background under the picture) is never
// painted: a headless view redraws its whole frame at every present.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/render/render_surface.h"

namespace platform {
namespace {

struct colour4_t {
  float r = 0, g = 0, b = 0, a = 1;
};

struct vertex_t {
  float x = 0, y = 0;
  colour4_t c;
  float s = 0, t = 0;
};

// What a drawing call depends on besides its own arguments.
struct draw_state_t {
  bool blending = false;
  bool scissor_on = false;
  rect_t scissor;
  std::uint32_t vp_width = 0;
  std::uint32_t vp_height = 0;
};

// One recorded call: a clear, or a convex polygon (textured when `texture`
// names one).
struct draw_op_t {
  bool clear = false;
  std::uint8_t colour[4] = {};
  std::vector<vertex_t> vs;
  std::uint32_t texture = 0;
  draw_state_t state;
};

// Calls kept before they are painted anyway, so a view that is never read
// holds bounded memory.
constexpr std::size_t max_pending_ops = 512;

struct texture_t {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> texels;  // B, G, R, A; row 0 is t = 0
};

std::uint8_t to_byte(float v) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// `count` copies of one 4-byte pixel, doubling what is written already: a
// headless view redraws its whole frame at every present, so this must not
// be a loop per pixel in an unoptimised build either.
void fill_pixels(std::uint8_t* dst, std::size_t count, const std::uint8_t* pixel) {
  if (count == 0) return;
  std::memcpy(dst, pixel, 4);
  for (std::size_t done = 1; done < count;) {
    const std::size_t n = std::min(done, count - done);
    std::memcpy(dst + 4 * done, dst, 4 * n);
    done += n;
  }
}

class memory_render_api_t final : public i_render_api_t {
 public:
  memory_render_api_t(std::int32_t width, std::int32_t height)
      : fb_width_(width),
        fb_height_(height),
        pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {}

  // A new framebuffer, cleared; the textures stay.
  void resize_framebuffer(std::int32_t width, std::int32_t height) {
    pending_.clear();
    fb_width_ = width;
    fb_height_ = height;
    pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    clip_ = whole();
  }

  int init() override { return 0; }
  std::string version_text() override { return "memory (no OpenGL)"; }
  int enable_alpha_blending() override {
    state_.blending = true;
    return 0;
  }
  void begin_frame() override {}
  void flush() override {}
  void finish() override {}
  void clear(float r, float g, float b, float a) override {
    // Everything drawn before is covered.
    pending_.clear();
    draw_op_t op;
    op.clear = true;
    const std::uint8_t px[4] = {to_byte(b), to_byte(g), to_byte(r), to_byte(a)};
    std::memcpy(op.colour, px, 4);
    pending_.push_back(std::move(op));
  }
  void set_viewport(std::uint32_t w, std::uint32_t h) override {
    state_.vp_width = w;
    state_.vp_height = h;
  }
  void fill_rect_gradient(colour3_t c1, colour3_t c2, colour3_t c3, colour3_t c4, float x0,
                          float y0, float x1, float y1) override {
    auto v = [](float x, float y, colour3_t c) {
      vertex_t out;
      out.x = x;
      out.y = y;
      out.c = {c.r, c.g, c.b, 1};
      return out;
    };
    draw_quad({v(x1, y1, c4), v(x0, y1, c2), v(x0, y0, c1), v(x1, y0, c3)}, nullptr);
  }
  std::uint32_t create_texture(std::int32_t w, std::int32_t h) override {
    const std::uint32_t name = next_name_++;
    texture_t& texture = textures_[name];
    texture.width = std::max(w, 0);
    texture.height = std::max(h, 0);
    texture.texels.assign(static_cast<std::size_t>(texture.width) * texture.height * 4, 0);
    return name;
  }
  void delete_texture(std::uint32_t name) override {
    paint_if_used(name);
    textures_.erase(name);
  }
  void update_texture(std::uint32_t name, std::int32_t row_length, std::int32_t,
                      const std::vector<rect_t>& rects, const bgra_view_t& image) override {
    texture_binding_t binding(*this, name);
    auto found = textures_.find(name);
    if (found == textures_.end() || image.data == nullptr) return;
    texture_t& texture = found->second;
    (void)row_length;
    // Calls recorded before sample the texels as they were.
    paint_if_used(name);
    for (const rect_t& rect : rects) {
      // GL would reject a region outside the texture; nothing reaches memory then.
      const std::int32_t w = std::abs(rect.right - rect.left);
      const std::int32_t h = std::abs(rect.bottom - rect.top);
      if (rect.left < 0 || rect.top < 0 || rect.left + w > texture.width ||
          rect.top + h > texture.height || rect.left + w > image.width ||
          rect.top + h > image.height) {
        continue;
      }
      for (std::int32_t y = 0; y < h; ++y) {
        const std::uint8_t* from = image.data + (rect.top + y) * image.stride + rect.left * 4;
        std::memcpy(
            &texture
                 .texels[(static_cast<std::size_t>(rect.top + y) * texture.width + rect.left) * 4],
            from, static_cast<std::size_t>(w) * 4);
      }
    }
  }
  void draw_texture(std::uint32_t name, float x0, float y0, float x1, float y1, float s0, float t0,
                    float s1, float t1) override {
    texture_binding_t binding(*this, name);
    auto v = [](float x, float y, float s, float t) {
      vertex_t out;
      out.x = x;
      out.y = y;
      out.s = s;
      out.t = t;
      return out;
    };
    draw_quad({v(x0, y1, s0, t1), v(x1, y1, s1, t1), v(x1, y0, s1, t0), v(x0, y0, s0, t0)},
              bound_texture());
  }
  void draw_texture_quads(std::uint32_t name, const float* vertices, const float* texcoords,
                          std::int32_t count) override {
    texture_binding_t binding(*this, name);
    for (std::int32_t q = 0; q < count; ++q) {
      std::vector<vertex_t> quad(4);
      for (int i = 0; i < 4; ++i) {
        quad[i].x = vertices[8 * q + 2 * i];
        quad[i].y = vertices[8 * q + 2 * i + 1];
        quad[i].s = texcoords[8 * q + 2 * i];
        quad[i].t = texcoords[8 * q + 2 * i + 1];
      }
      draw_quad(quad, bound_texture());
    }
  }
  void bind_texture(std::uint32_t, std::uint32_t name) override { bound_ = name; }
  void set_blending(bool on) override { state_.blending = on; }
  void set_scissor_enabled(bool on) override { state_.scissor_on = on; }
  void set_scissor(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) override {
    state_.scissor = {x, y, x + std::max(w, 0), y + std::max(h, 0)};
  }
  void draw_line(float x1, float y1, float x2, float y2, float r, float g, float b, float a,
                 float width) override {
    stroke(x1, y1, x2, y2, {r, g, b, a}, width);
  }
  void draw_rect_outline(float x1, float y1, float x2, float y2, float r, float g, float b,
                         float a) override {
    const colour4_t c{r, g, b, a};
    stroke(x1, y1, x2, y1, c, 2);
    stroke(x2, y1, x2, y2, c, 2);
    stroke(x2, y2, x1, y2, c, 2);
    stroke(x1, y2, x1, y1, c, 2);
  }
  void fill_rect(float x1, float y1, float x2, float y2, float r, float g, float b,
                 float a) override {
    draw_polygon({{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}}, {r, g, b, a});
  }
  void draw_circle(float cx, float cy, float radius, float r, float g, float b, float a) override {
    const auto points = shapes::circle_points(cx, cy, radius);
    for (std::size_t i = 0; i < points.size(); ++i) {
      const auto& p = points[i];
      const auto& q = points[(i + 1) % points.size()];
      stroke(p.x, p.y, q.x, q.y, {r, g, b, a}, 2);
    }
  }
  void fill_circle(float cx, float cy, float radius, float r, float g, float b, float a) override {
    draw_polygon(shapes::circle_points(cx, cy, radius), {r, g, b, a});
  }
  void draw_arrow(float x1, float y1, float x2, float y2, float r, float g, float b,
                  float a) override {
    const shapes::arrow_t arrow = shapes::arrow(x1, y1, x2, y2);
    if (!arrow.shaft.empty()) draw_polygon(arrow.shaft, {r, g, b, a});
    if (!arrow.head.empty()) draw_polygon(arrow.head, {r, g, b, a});
  }
  void read_pixels(std::int32_t width, std::int32_t height,
                   std::vector<std::uint8_t>& out) override {
    paint_pending();
    width = std::clamp(width, 0, fb_width_);
    height = std::clamp(height, 0, fb_height_);
    out.resize(static_cast<std::size_t>(width) * height * 4);
    // Memory rows are kept bottom-up as in GL; answer top-down.
    for (std::int32_t y = 0; y < height; ++y) {
      const std::int32_t row = fb_height_ - 1 - y;
      std::memcpy(&out[static_cast<std::size_t>(y) * width * 4],
                  &pixels_[static_cast<std::size_t>(row) * fb_width_ * 4],
                  static_cast<std::size_t>(width) * 4);
    }
  }

 private:
  const texture_t* bound_texture() const {
    auto found = textures_.find(bound_);
    return found == textures_.end() ? nullptr : &found->second;
  }

  // From projection coordinates to framebuffer pixels.
  float to_fb_x(float x) const {
    const std::uint32_t w = state_.vp_width;
    return w == 0 ? x : x * static_cast<float>(fb_width_) / static_cast<float>(w);
  }
  float to_fb_y(float y) const {
    const std::uint32_t h = state_.vp_height;
    return h == 0 ? y : y * static_cast<float>(fb_height_) / static_cast<float>(h);
  }
  rect_t whole() const { return {0, 0, fb_width_, fb_height_}; }
  // Where a call may paint: the framebuffer, the scissor, the part asked.
  rect_t paint_clip() const {
    rect_t clip = intersect_rect(whole(), clip_);
    if (state_.scissor_on) clip = intersect_rect(clip, state_.scissor);
    return clip;
  }

  void draw_polygon(const std::vector<shapes::vertex_t>& points, colour4_t c) {
    std::vector<vertex_t> vs;
    vs.reserve(points.size());
    for (const auto& p : points) {
      vertex_t v;
      v.x = p.x;
      v.y = p.y;
      v.c = c;
      vs.push_back(v);
    }
    draw_fan(vs, nullptr);
  }
  void draw_quad(const std::vector<vertex_t>& quad, const texture_t* texture) {
    draw_fan(quad, texture);
  }
  // A convex polygon, kept until the pixels are needed.
  void draw_fan(const std::vector<vertex_t>& vs, const texture_t* texture) {
    draw_op_t op;
    op.vs = vs;
    op.texture = texture != nullptr ? bound_ : 0;
    op.state = state_;
    pending_.push_back(std::move(op));
    if (pending_.size() >= max_pending_ops) paint_pending();
  }
  void paint_if_used(std::uint32_t name) {
    for (const draw_op_t& op : pending_) {
      if (op.texture == name) {
        paint_pending();
        return;
      }
    }
  }
  const texture_t* texture_of(const draw_op_t& op) const {
    if (op.texture == 0) return nullptr;
    auto found = textures_.find(op.texture);
    return found == textures_.end() ? nullptr : &found->second;
  }

  // Paints the kept calls in order. Before the last opaque upright rectangle
  // only what lies outside it is painted: it replaces every pixel it covers.
  void paint_pending() {
    const draw_state_t saved = state_;
    std::optional<std::size_t> cover_at;
    rect_t cover;
    for (std::size_t i = pending_.size(); i-- > 1;) {
      state_ = pending_[i].state;
      if (std::optional<rect_t> c = opaque_cover(pending_[i])) {
        cover_at = i;
        cover = *c;
        break;
      }
    }
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      state_ = pending_[i].state;
      if (cover_at && i < *cover_at) {
        for (const rect_t& part : outside(cover)) paint_op(pending_[i], part);
      } else {
        paint_op(pending_[i], whole());
      }
    }
    pending_.clear();
    state_ = saved;
  }
  // The framebuffer less `r`, as up to four rectangles.
  std::vector<rect_t> outside(const rect_t& r) const {
    std::vector<rect_t> parts = {{0, 0, fb_width_, r.top},
                                 {0, r.bottom, fb_width_, fb_height_},
                                 {0, r.top, r.left, r.bottom},
                                 {r.right, r.top, fb_width_, r.bottom}};
    std::erase_if(parts, [](const rect_t& p) { return p.left >= p.right || p.top >= p.bottom; });
    return parts;
  }
  void paint_op(const draw_op_t& op, const rect_t& clip) {
    clip_ = clip;
    if (op.clear) {
      const rect_t c = intersect_rect(whole(), clip);
      for (std::int32_t y = c.top; y < c.bottom && c.left < c.right; ++y) {
        fill_pixels(&pixels_[(static_cast<std::size_t>(y) * fb_width_ + c.left) * 4],
                    static_cast<std::size_t>(c.right - c.left), op.colour);
      }
    } else {
      const texture_t* texture = texture_of(op);
      const std::vector<vertex_t>& vs = op.vs;
      if (vs.size() != 4 || !draw_upright_rect(vs, texture)) {
        for (std::size_t i = 1; i + 1 < vs.size(); ++i) {
          draw_triangle(vs[0], vs[i], vs[i + 1], texture);
        }
      }
    }
    clip_ = whole();
  }
  // The pixels `op` replaces whatever was there, in the state it was
  // recorded with; none unless it is an opaque upright rectangle.
  std::optional<rect_t> opaque_cover(const draw_op_t& op) const {
    if (op.clear || state_.blending || op.vs.size() != 4) return std::nullopt;
    const texture_t* texture = texture_of(op);
    if (op.texture != 0 && texture == nullptr) return std::nullopt;
    std::optional<upright_t> u = upright(op.vs, texture);
    if (!u || u->empty) return std::nullopt;
    return u->pixels;
  }

  // A quad with sides along the axes whose colour changes at most from row
  // to row and whose texture coordinates follow x and y: its corners and
  // the pixels it covers.
  struct upright_t {
    const vertex_t* at[2][2] = {};  // [x is high][y is high]
    float fx0 = 0, fx1 = 0, fy0 = 0, fy1 = 0;
    rect_t pixels;
    bool empty = true;
  };
  std::optional<upright_t> upright(const std::vector<vertex_t>& vs,
                                   const texture_t* texture) const {
    upright_t u;
    auto& at = u.at;
    float x0 = vs[0].x, x1 = vs[0].x, y0 = vs[0].y, y1 = vs[0].y;
    for (const vertex_t& v : vs) {
      x0 = std::min(x0, v.x);
      x1 = std::max(x1, v.x);
      y0 = std::min(y0, v.y);
      y1 = std::max(y1, v.y);
    }
    for (const vertex_t& v : vs) {
      const bool hx = v.x == x1 && x1 != x0;
      const bool lx = v.x == x0;
      const bool hy = v.y == y1 && y1 != y0;
      const bool ly = v.y == y0;
      if (!(hx || lx) || !(hy || ly)) return std::nullopt;
      at[hx ? 1 : 0][hy ? 1 : 0] = &v;
    }
    for (auto& column : at) {
      for (const vertex_t* v : column) {
        if (v == nullptr) return std::nullopt;
      }
    }
    auto same = [](const colour4_t& a, const colour4_t& b) {
      return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
    };
    // Colour by row only: left and right corners agree.
    if (!same(at[0][0]->c, at[1][0]->c) || !same(at[0][1]->c, at[1][1]->c)) return std::nullopt;
    if (texture != nullptr) {
      // s with x only, t with y only.
      if (at[0][0]->s != at[0][1]->s || at[1][0]->s != at[1][1]->s || at[0][0]->t != at[1][0]->t ||
          at[0][1]->t != at[1][1]->t) {
        return std::nullopt;
      }
      if (texture->width == 0 || texture->height == 0) return u;
    }
    u.fx0 = to_fb_x(x0);
    u.fx1 = to_fb_x(x1);
    u.fy0 = to_fb_y(y0);
    u.fy1 = to_fb_y(y1);
    if (!(u.fx1 > u.fx0) || !(u.fy1 > u.fy0)) return u;
    const rect_t clip = paint_clip();
    // Pixels whose centres lie inside.
    const auto first = [](float edge) { return static_cast<std::int32_t>(std::ceil(edge - 0.5f)); };
    u.pixels = {std::max(first(u.fx0), clip.left), std::max(first(u.fy0), clip.top),
                std::min(first(u.fx1), clip.right), std::min(first(u.fy1), clip.bottom)};
    u.empty = u.pixels.left >= u.pixels.right || u.pixels.top >= u.pixels.bottom;
    return u;
  }

  // An upright quad drawn row by row; false for any other polygon.
  bool draw_upright_rect(const std::vector<vertex_t>& vs, const texture_t* texture) {
    const std::optional<upright_t> u = upright(vs, texture);
    if (!u) return false;
    if (u->empty) return true;
    const auto& at = u->at;
    const float fx0 = u->fx0, fx1 = u->fx1, fy0 = u->fy0, fy1 = u->fy1;
    const std::int32_t px0 = u->pixels.left, px1 = u->pixels.right;
    const std::int32_t py0 = u->pixels.top, py1 = u->pixels.bottom;
    std::vector<std::int32_t> texel_x;
    if (texture != nullptr) {
      texel_x.resize(static_cast<std::size_t>(px1 - px0));
      const double s0 = at[0][0]->s, s1 = at[1][0]->s;
      for (std::int32_t x = px0; x < px1; ++x) {
        const double s = s0 + (s1 - s0) * ((x + 0.5 - fx0) / (fx1 - fx0));
        texel_x[static_cast<std::size_t>(x - px0)] = std::clamp(
            static_cast<std::int32_t>(std::floor(s * texture->width)), 0, texture->width - 1);
      }
    }
    for (std::int32_t y = py0; y < py1; ++y) {
      const double f = (y + 0.5 - fy0) / (fy1 - fy0);
      std::uint8_t* dst = &pixels_[(static_cast<std::size_t>(y) * fb_width_ + px0) * 4];
      const std::size_t count = static_cast<std::size_t>(px1 - px0);
      if (texture != nullptr) {
        const double t0 = at[0][0]->t, t1 = at[0][1]->t;
        const double t = t0 + (t1 - t0) * f;
        const std::int32_t ty = std::clamp(
            static_cast<std::int32_t>(std::floor(t * texture->height)), 0, texture->height - 1);
        const std::uint8_t* row =
            &texture->texels[static_cast<std::size_t>(ty) * texture->width * 4];
        const bool contiguous =
            texel_x.back() - texel_x.front() == static_cast<std::int32_t>(count) - 1;
        if (!state_.blending && contiguous) {
          std::memcpy(dst, row + static_cast<std::size_t>(texel_x.front()) * 4, count * 4);
          continue;
        }
        if (!state_.blending) {
          // A scaled picture: texel by texel, with no blending test per pixel
          // (a store through the byte pointer would reload it each time).
          const std::int32_t* from = texel_x.data();
          for (std::size_t i = 0; i < count; ++i) {
            std::memcpy(dst + 4 * i, row + static_cast<std::size_t>(from[i]) * 4, 4);
          }
          continue;
        }
        for (std::size_t i = 0; i < count; ++i) {
          put(dst + 4 * i, row + static_cast<std::size_t>(texel_x[i]) * 4);
        }
        continue;
      }
      const colour4_t& lo = at[0][0]->c;
      const colour4_t& hi = at[0][1]->c;
      const auto mix = [&](float a, float b) { return static_cast<float>(a + (b - a) * f); };
      const std::uint8_t src[4] = {to_byte(mix(lo.b, hi.b)), to_byte(mix(lo.g, hi.g)),
                                   to_byte(mix(lo.r, hi.r)), to_byte(mix(lo.a, hi.a))};
      if (!state_.blending || src[3] == 255) {
        fill_pixels(dst, count, src);
        continue;
      }
      for (std::size_t i = 0; i < count; ++i) put(dst + 4 * i, src);
    }
    return true;
  }

  void put(std::uint8_t* dst, const std::uint8_t* src) const {
    if (!state_.blending) {
      std::memcpy(dst, src, 4);
      return;
    }
    // As the GL target blends: colour by the source's alpha, the target's
    // alpha gaining the source's coverage.
    const int alpha = src[3];
    for (int i = 0; i < 3; ++i) {
      dst[i] = static_cast<std::uint8_t>((src[i] * alpha + dst[i] * (255 - alpha) + 127) / 255);
    }
    dst[3] = static_cast<std::uint8_t>(alpha + (dst[3] * (255 - alpha) + 127) / 255);
  }
  // A line as a quad of its width around it, as wide lines come out.
  void stroke(float x1, float y1, float x2, float y2, colour4_t c, float width) {
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (!(len > 0)) return;
    const float nx = -dy / len * width / 2;
    const float ny = dx / len * width / 2;
    draw_polygon({{x1 + nx, y1 + ny}, {x2 + nx, y2 + ny}, {x2 - nx, y2 - ny}, {x1 - nx, y1 - ny}},
                 c);
  }

  void draw_triangle(vertex_t a, vertex_t b, vertex_t c, const texture_t* texture) {
    for (vertex_t* v : {&a, &b, &c}) {
      v->x = to_fb_x(v->x);
      v->y = to_fb_y(v->y);
    }
    const double area =
        double(b.x - a.x) * double(c.y - a.y) - double(b.y - a.y) * double(c.x - a.x);
    if (area == 0) return;
    if (area < 0) std::swap(b, c);
    const double sarea = std::abs(area);
    std::int32_t min_x = static_cast<std::int32_t>(std::floor(std::min({a.x, b.x, c.x})));
    std::int32_t max_x = static_cast<std::int32_t>(std::ceil(std::max({a.x, b.x, c.x})));
    std::int32_t min_y = static_cast<std::int32_t>(std::floor(std::min({a.y, b.y, c.y})));
    std::int32_t max_y = static_cast<std::int32_t>(std::ceil(std::max({a.y, b.y, c.y})));
    const rect_t clip = paint_clip();
    min_x = std::max(min_x, clip.left);
    min_y = std::max(min_y, clip.top);
    max_x = std::min(max_x, clip.right);
    max_y = std::min(max_y, clip.bottom);
    for (std::int32_t y = min_y; y < max_y; ++y) {
      for (std::int32_t x = min_x; x < max_x; ++x) {
        const double px = x + 0.5;
        const double py = y + 0.5;
        const double w0 = edge(b, c, px, py);
        const double w1 = edge(c, a, px, py);
        const double w2 = edge(a, b, px, py);
        if (!inside(w0, b, c) || !inside(w1, c, a) || !inside(w2, a, b)) continue;
        const double l0 = w0 / sarea;
        const double l1 = w1 / sarea;
        const double l2 = w2 / sarea;
        colour4_t colour{float(l0 * a.c.r + l1 * b.c.r + l2 * c.c.r),
                         float(l0 * a.c.g + l1 * b.c.g + l2 * c.c.g),
                         float(l0 * a.c.b + l1 * b.c.b + l2 * c.c.b),
                         float(l0 * a.c.a + l1 * b.c.a + l2 * c.c.a)};
        std::uint8_t src[4] = {to_byte(colour.b), to_byte(colour.g), to_byte(colour.r),
                               to_byte(colour.a)};
        if (texture != nullptr) {
          const double s = l0 * a.s + l1 * b.s + l2 * c.s;
          const double t = l0 * a.t + l1 * b.t + l2 * c.t;
          if (texture->width == 0 || texture->height == 0) continue;
          const std::int32_t tx = std::clamp(
              static_cast<std::int32_t>(std::floor(s * texture->width)), 0, texture->width - 1);
          const std::int32_t ty = std::clamp(
              static_cast<std::int32_t>(std::floor(t * texture->height)), 0, texture->height - 1);
          std::memcpy(
              src, &texture->texels[(static_cast<std::size_t>(ty) * texture->width + tx) * 4], 4);
        }
        put(&pixels_[(static_cast<std::size_t>(y) * fb_width_ + x) * 4], src);
      }
    }
  }

  static double edge(const vertex_t& p, const vertex_t& q, double x, double y) {
    return (double(q.x) - p.x) * (y - p.y) - (double(q.y) - p.y) * (x - p.x);
  }
  // A pixel centre on an edge belongs to the triangle only on its top or
  // left edges, so two triangles sharing an edge never both draw it.
  static bool inside(double w, const vertex_t& p, const vertex_t& q) {
    if (w > 0) return true;
    if (w < 0) return false;
    const float dy = q.y - p.y;
    const float dx = q.x - p.x;
    return dy < 0 || (dy == 0 && dx > 0);
  }
  static rect_t intersect_rect(const rect_t& a, const rect_t& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
  }

  std::int32_t fb_width_;
  std::int32_t fb_height_;
  std::vector<std::uint8_t> pixels_;  // bottom-up rows, B, G, R, A
  std::map<std::uint32_t, texture_t> textures_;
  std::uint32_t next_name_ = 1;
  std::uint32_t bound_ = 0;
  draw_state_t state_;
  std::vector<draw_op_t> pending_;
  rect_t clip_{0, 0, fb_width_, fb_height_};
};

class memory_render_surface_t final : public i_resizable_render_surface_t {
 public:
  memory_render_surface_t(std::int32_t width, std::int32_t height)
      : width_(std::max(width, 0)), height_(std::max(height, 0)), api_(width_, height_) {}

  rect_t bounds() override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return {0, 0, width_, height_};
  }
  void resize(std::int32_t width, std::int32_t height) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    api_.resize_framebuffer(width_, height_);
  }
  void set_cursor(const cursor_view_t&) override {}
  void present() override {}
  void set_option(std::uint32_t) override {}
  void run_in_context(const std::function<void(i_render_api_t&)>& work) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    work(api_);
  }

 private:
  std::int32_t width_;
  std::int32_t height_;
  std::recursive_mutex lock_;
  memory_render_api_t api_;
};

}  // namespace

std::unique_ptr<i_resizable_render_surface_t> make_memory_render_surface(std::int32_t width,
                                                                         std::int32_t height) {
  return std::make_unique<memory_render_surface_t>(width, height);
}

}  // namespace platform
