#pragma once
// For tests: a surface that counts what passes through it (presents,
// uploaded rectangles and pixels) around a real one.

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/render/render_surface.h"

namespace imaging::test {

struct render_counts_t {
  // Presents may come from a presenter thread while a test reads them.
  std::atomic<int> presents{0};
  int uploads = 0;
  std::uint64_t uploaded_pixels = 0;
  std::vector<platform::rect_t> rects;
  // Every texture the view makes fails (a view that lost its resources).
  bool fail_textures = false;

  // Back to nothing counted (the failure switch stays).
  void reset() {
    presents = 0;
    uploads = 0;
    uploaded_pixels = 0;
    rects.clear();
  }
};

class counting_api_t final : public platform::i_render_api_t {
 public:
  counting_api_t(platform::i_render_api_t& inner, render_counts_t& counts)
      : in_(inner), counts_(counts) {}
  int init() override { return in_.init(); }
  std::string version_text() override { return in_.version_text(); }
  int enable_alpha_blending() override { return in_.enable_alpha_blending(); }
  void begin_frame() override { in_.begin_frame(); }
  void flush() override { in_.flush(); }
  void finish() override { in_.finish(); }
  void clear(float r, float g, float b, float a) override { in_.clear(r, g, b, a); }
  void set_viewport(std::uint32_t w, std::uint32_t h) override { in_.set_viewport(w, h); }
  void fill_rect_gradient(platform::colour3_t c1, platform::colour3_t c2, platform::colour3_t c3,
                          platform::colour3_t c4, float x0, float y0, float x1, float y1) override {
    in_.fill_rect_gradient(c1, c2, c3, c4, x0, y0, x1, y1);
  }
  std::uint32_t create_texture(std::int32_t w, std::int32_t h) override {
    if (counts_.fail_textures) return platform::failed_texture_name;
    return in_.create_texture(w, h);
  }
  void delete_texture(std::uint32_t name) override { in_.delete_texture(name); }
  void update_texture(std::uint32_t name, std::int32_t row_length, std::int32_t height,
                      const std::vector<platform::rect_t>& rects,
                      const platform::bgra_view_t& image) override {
    ++counts_.uploads;
    for (const auto& r : rects) {
      counts_.rects.push_back(r);
      counts_.uploaded_pixels += static_cast<std::uint64_t>(r.area());
    }
    in_.update_texture(name, row_length, height, rects, image);
  }
  void draw_texture(std::uint32_t name, float x0, float y0, float x1, float y1, float s0, float t0,
                    float s1, float t1) override {
    in_.draw_texture(name, x0, y0, x1, y1, s0, t0, s1, t1);
  }
  void draw_texture_quads(std::uint32_t name, const float* v, const float* t,
                          std::int32_t count) override {
    in_.draw_texture_quads(name, v, t, count);
  }
  void bind_texture(std::uint32_t target, std::uint32_t name) override {
    in_.bind_texture(target, name);
  }
  void set_blending(bool on) override { in_.set_blending(on); }
  void set_scissor_enabled(bool on) override { in_.set_scissor_enabled(on); }
  void set_scissor(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) override {
    in_.set_scissor(x, y, w, h);
  }
  void draw_line(float x1, float y1, float x2, float y2, float r, float g, float b, float a,
                 float width) override {
    in_.draw_line(x1, y1, x2, y2, r, g, b, a, width);
  }
  void draw_rect_outline(float x1, float y1, float x2, float y2, float r, float g, float b,
                         float a) override {
    in_.draw_rect_outline(x1, y1, x2, y2, r, g, b, a);
  }
  void fill_rect(float x1, float y1, float x2, float y2, float r, float g, float b,
                 float a) override {
    in_.fill_rect(x1, y1, x2, y2, r, g, b, a);
  }
  void draw_circle(float cx, float cy, float radius, float r, float g, float b, float a) override {
    in_.draw_circle(cx, cy, radius, r, g, b, a);
  }
  void fill_circle(float cx, float cy, float radius, float r, float g, float b, float a) override {
    in_.fill_circle(cx, cy, radius, r, g, b, a);
  }
  void draw_arrow(float x1, float y1, float x2, float y2, float r, float g, float b,
                  float a) override {
    in_.draw_arrow(x1, y1, x2, y2, r, g, b, a);
  }
  void read_pixels(std::int32_t w, std::int32_t h, std::vector<std::uint8_t>& out) override {
    in_.read_pixels(w, h, out);
  }

 private:
  platform::i_render_api_t& in_;
  render_counts_t& counts_;
};

class counting_surface_t final : public platform::i_render_surface_t {
 public:
  explicit counting_surface_t(std::unique_ptr<platform::i_render_surface_t> inner)
      : inner_(std::move(inner)) {}
  platform::rect_t bounds() override { return inner_->bounds(); }
  void set_cursor(const platform::cursor_view_t& cursor) override {
    ++cursor_sets;
    last_cursor = {cursor.pixels.width, cursor.pixels.height, cursor.hot_x, cursor.hot_y};
    cursor_thread = std::this_thread::get_id();
    inner_->set_cursor(cursor);
  }
  void present() override {
    ++counts.presents;
    inner_->present();
  }
  void set_option(std::uint32_t option) override { inner_->set_option(option); }
  void run_in_context(const std::function<void(platform::i_render_api_t&)>& work) override {
    inner_->run_in_context([&](platform::i_render_api_t& api) {
      counting_api_t counting(api, counts);
      work(counting);
    });
  }
  // What the view shows, top-down format-1 pixels.
  std::vector<std::uint8_t> read() {
    std::vector<std::uint8_t> out;
    const platform::rect_t b = bounds();
    inner_->run_in_context(
        [&](platform::i_render_api_t& api) { api.read_pixels(b.width(), b.height(), out); });
    return out;
  }

  render_counts_t counts;
  int cursor_sets = 0;
  // Width, height and hot spot of the last pointer picture, and the thread
  // that set it.
  std::array<std::int32_t, 4> last_cursor{};
  std::thread::id cursor_thread;

 private:
  std::unique_ptr<platform::i_render_surface_t> inner_;
};

}  // namespace imaging::test
