#pragma once
// The screen renderer of kind 1 ("opengl"): a render target per viewport,
// only changed rectangles uploaded into its texture, and the picture, a
// background with a frame around it and the remote cursor drawn through the
// view's drawing layer. In live mode the remote pointer moves the cursor
// drawn inside the picture, redrawn at most once per 16,666 microseconds.
// Over the memory surface the same renderer is the CPU renderer.

#include <atomic>
#include <cstdint>
#include <vector>

#include "base/sync/mutex.h"
#include "base/time/simple_timer.h"
#include "imaging/render/render_target.h"
#include "imaging/render/screen_renderer.h"

namespace imaging {

class gl_screen_renderer_t : public screen_renderer_t {
 public:
  static constexpr std::uint64_t frame_interval_us = 16'666;

  gl_screen_renderer_t(platform::i_render_surface_t* surface, view_scale_mode_t scale_mode);
  ~gl_screen_renderer_t() override;

  void redraw() override;
  bool is_live() const override { return live_.load(); }
  void set_live(bool on) override;
  void reset_surface() override;
  bool set_viewport_count(std::uint32_t count) override;
  bool set_viewport_size(std::uint32_t index, base::extent_t size) override;
  void layout() override;
  void set_cursor_image(const cursor_picture_ref_t& picture) override;
  std::uint32_t first_viewport_with_target() const override;
  void mark_block_dirty(std::uint32_t index, std::uint32_t bx, std::uint32_t by) override;
  void commit_frame(std::uint32_t index) override;
  int draw_viewport(std::uint32_t index) override;
  void set_drawing_suppressed(bool on) override { drawing_suppressed_.store(on); }
  void set_pointer_position(base::point_t point) override;
  image_t lock_viewport_image(std::int32_t which, std::uint32_t index) override;
  image_t copy_viewport_image(std::int32_t which, std::uint32_t index) override;

  // The frame timer's tick (public so that tests can tick it).
  void on_frame_timer();

  render_target_ref_t target(std::uint32_t index) const;
  pixel_format_t pixel_format() const { return pixel_format_; }
  // Bytes sent to textures so far.
  std::uint64_t uploaded_bytes() const { return uploaded_bytes_.load(); }

 private:
  void draw_pass(platform::i_render_api_t& g);
  void redraw_pass(platform::i_render_api_t& g);
  void upload(render_target_t& target, platform::i_render_api_t& g, bool full);
  void draw_background(platform::i_render_api_t& g);
  void draw_image(render_target_t& target, platform::i_render_api_t& g);
  void draw_cursor();
  platform::rect_t bounds();

  std::uint32_t drawn_index_ = 0;
  mutable base::mutex_t targets_lock_;
  std::vector<render_target_ref_t> targets_;
  pixel_format_t pixel_format_ = format_bgrx;
  std::atomic<bool> live_{false};
  std::atomic<std::int32_t> pointer_x_{0};
  std::atomic<std::int32_t> pointer_y_{0};
  base::mutex_t pending_lock_;
  std::uint64_t pending_since_ = 0;
  base::mutex_t flags_lock_;
  bool full_upload_ = true;
  bool cursor_changed_ = true;
  std::atomic<bool> drawing_suppressed_{false};
  std::atomic<std::uint64_t> uploaded_bytes_{0};
  base::simple_timer_t frame_timer_;
};

}  // namespace imaging
