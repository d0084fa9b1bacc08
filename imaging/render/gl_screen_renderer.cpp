#include "imaging/render/gl_screen_renderer.h"

#include <mutex>
#include <string>

#include "base/error/exception.h"
#include "base/strings/string.h"
#include "platform/clock_source.h"

namespace imaging {
namespace {

constexpr platform::colour3_t grey(float v) { return {v, v, v}; }

}  // namespace

gl_screen_renderer_t::gl_screen_renderer_t(platform::i_render_surface_t* surface,
                                           view_scale_mode_t scale_mode)
    : screen_renderer_t(surface, renderer_kind_opengl, scale_mode),
      frame_timer_(base::ret_method_t<void>(this, &gl_screen_renderer_t::on_frame_timer)) {
  surface_->set_option(1);
  surface_->run_in_context([this](platform::i_render_api_t& g) {
    pixel_format_ = g.preferred_pixel_format();
    g.init();
    const std::string version = g.version_text();
    log_.info("drawing with %s", version.empty() ? "an unknown backend" : version.c_str());
  });
}

gl_screen_renderer_t::~gl_screen_renderer_t() {
  frame_timer_.cancel();
  // Targets end in the view's context, which is never taken under the
  // targets lock (the passes take the lock inside the context).
  std::vector<render_target_ref_t> ending;
  {
    std::lock_guard<base::mutex_t> guard(targets_lock_);
    ending.swap(targets_);
  }
}

platform::rect_t gl_screen_renderer_t::bounds() {
  std::lock_guard<base::mutex_t> guard(layout_lock_);
  return surface_->bounds();
}

bool gl_screen_renderer_t::set_viewport_count(std::uint32_t count) {
  if (!screen_renderer_t::set_viewport_count(count)) return false;
  std::lock_guard<base::mutex_t> guard(targets_lock_);
  targets_.assign(count, render_target_ref_t());
  return true;
}

bool gl_screen_renderer_t::set_viewport_size(std::uint32_t index, base::extent_t size) {
  screen_renderer_t::set_viewport_size(index, size);
  render_target_ref_t old;
  {
    std::lock_guard<base::mutex_t> guard(targets_lock_);
    render_target_ref_t& slot = targets_[index];
    if (slot && slot->size() == size) return true;
    old = std::move(slot);
  }
  // Made and dropped outside the targets lock: both run in the view's context.
  old = render_target_ref_t();
  try {
    render_target_ref_t made(new render_target_t(surface_, static_cast<std::int32_t>(index),
                                                 size.width(), size.height(), pixel_format_));
    std::lock_guard<base::mutex_t> guard(targets_lock_);
    targets_[index] = made;
  } catch (const base::exception_t& error) {
    log_.error("viewport %u not set up: %s", index, error.what());
    return false;
  }
  return true;
}

render_target_ref_t gl_screen_renderer_t::target(std::uint32_t index) const {
  std::lock_guard<base::mutex_t> guard(targets_lock_);
  return index < targets_.size() ? targets_[index] : render_target_ref_t();
}

std::uint32_t gl_screen_renderer_t::first_viewport_with_target() const {
  std::lock_guard<base::mutex_t> guard(targets_lock_);
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    if (targets_[i]) return static_cast<std::uint32_t>(i);
  }
  return 0;
}

void gl_screen_renderer_t::mark_block_dirty(std::uint32_t index, std::uint32_t bx,
                                            std::uint32_t by) {
  check_viewport_index(index);
  // A block beyond any picture names nothing (and must not wrap around).
  if (bx >= (1u << 26) || by >= (1u << 26)) return;
  if (render_target_ref_t t = target(index)) {
    const auto x = static_cast<std::int32_t>(bx * 16);
    const auto y = static_cast<std::int32_t>(by * 16);
    t->add_dirty_rect({x, y, x + 16, y + 16});
  }
}

void gl_screen_renderer_t::commit_frame(std::uint32_t index) {
  check_viewport_index(index);
  if (render_target_ref_t t = target(index)) t->commit();
}

image_t gl_screen_renderer_t::lock_viewport_image(std::int32_t which, std::uint32_t index) {
  check_viewport_index(index);
  std::lock_guard<base::mutex_t> guard(targets_lock_);
  if (!targets_[index])
    throw base::exception_t(base::string_t("View port not initialized in lock."));
  return targets_[index]->lock_image(which);
}

image_t gl_screen_renderer_t::copy_viewport_image(std::int32_t which, std::uint32_t index) {
  check_viewport_index(index);
  std::lock_guard<base::mutex_t> guard(targets_lock_);
  if (!targets_[index])
    throw base::exception_t(base::string_t("View port not initialized in copy."));
  return targets_[index]->copy_image(which);
}

int gl_screen_renderer_t::draw_viewport(std::uint32_t index) {
  check_viewport_index(index);
  drawn_index_ = index;
  surface_->run_in_context([this](platform::i_render_api_t& g) { draw_pass(g); });
  return 0;
}

void gl_screen_renderer_t::redraw() {
  surface_->run_in_context([this](platform::i_render_api_t& g) { redraw_pass(g); });
}

void gl_screen_renderer_t::reset_surface() {
  if (const cursor_picture_ref_t& cursor = remote_cursor(); cursor && cursor->overlay()) {
    cursor->overlay()->release();
  }
  // Textures are made in the view's context, never under the targets lock.
  std::vector<render_target_ref_t> targets;
  {
    std::lock_guard<base::mutex_t> guard(targets_lock_);
    targets = targets_;
  }
  for (render_target_ref_t& t : targets) {
    if (!t) continue;
    try {
      t->create_texture();
    } catch (const base::exception_t& error) {
      log_.error("viewport %i lost its texture: %s", t->index(), error.what());
    }
  }
  std::lock_guard<base::mutex_t> flags(flags_lock_);
  full_upload_ = true;
  cursor_changed_ = true;
}

void gl_screen_renderer_t::layout() {
  screen_renderer_t::layout();
  surface_->run_in_context([this](platform::i_render_api_t& g) {
    std::lock_guard<base::mutex_t> guard(layout_lock_);
    const platform::rect_t b = surface_->bounds();
    g.set_viewport(static_cast<std::uint32_t>(std::max(b.width(), 0)),
                   static_cast<std::uint32_t>(std::max(b.height(), 0)));
  });
}

void gl_screen_renderer_t::set_cursor_image(const cursor_picture_ref_t& picture) {
  if (picture) {
    if (const cursor_picture_ref_t& old = remote_cursor(); old && old->overlay()) {
      old->overlay()->release();
    }
  }
  screen_renderer_t::set_cursor_image(picture);
  if (picture) {
    std::lock_guard<base::mutex_t> guard(flags_lock_);
    cursor_changed_ = true;
  }
}

void gl_screen_renderer_t::set_live(bool on) {
  live_.store(on);
  if (on) {
    frame_timer_.set(frame_interval_us);
  } else {
    frame_timer_.cancel();
  }
}

void gl_screen_renderer_t::set_pointer_position(base::point_t point) {
  if (!live_.load()) return;
  pointer_x_.store(point.x);
  pointer_y_.store(point.y);
  const std::int32_t current = current_viewport();
  if (current < 0 || !target(static_cast<std::uint32_t>(current))) return;
  std::unique_lock<base::mutex_t> guard(pending_lock_, std::try_to_lock);
  if (guard.owns_lock() && pending_since_ == 0) pending_since_ = platform::monotonic_us();
}

void gl_screen_renderer_t::on_frame_timer() {
  std::uint64_t since = 0;
  {
    std::lock_guard<base::mutex_t> guard(pending_lock_);
    since = pending_since_;
  }
  if (since != 0 && since + frame_interval_us < platform::monotonic_us()) redraw();
}

void gl_screen_renderer_t::upload(render_target_t& target, platform::i_render_api_t& g, bool full) {
  uploaded_bytes_.fetch_add(target.upload(g, full));
}

void gl_screen_renderer_t::draw_pass(platform::i_render_api_t& g) {
  {
    std::lock_guard<base::mutex_t> guard(pending_lock_);
    pending_since_ = 0;
  }
  g.finish();
  g.clear(0, 0, 0, 1);
  render_target_ref_t t = target(drawn_index_);
  if (!t) return;
  bool full = false;
  {
    std::lock_guard<base::mutex_t> guard(flags_lock_);
    full = full_upload_;
    full_upload_ = false;
  }
  upload(*t, g, full);
  if (drawing_suppressed_.load()) return;
  draw_background(g);
  if (current_viewport() == static_cast<std::int32_t>(drawn_index_)) draw_image(*t, g);
  draw_cursor();
  surface_->present();
}

void gl_screen_renderer_t::redraw_pass(platform::i_render_api_t& g) {
  {
    std::lock_guard<base::mutex_t> guard(pending_lock_);
    pending_since_ = 0;
  }
  g.finish();
  draw_background(g);
  const std::int32_t current = current_viewport();
  if (current != -1) {
    if (render_target_ref_t t = target(static_cast<std::uint32_t>(current))) {
      bool full = false;
      {
        std::lock_guard<base::mutex_t> guard(flags_lock_);
        full = full_upload_;
      }
      // What was committed but not yet sent goes along, so the texture
      // never shows an older frame than the images hold.
      upload(*t, g, full);
      draw_image(*t, g);
    }
    draw_cursor();
  }
  surface_->present();
}

void gl_screen_renderer_t::draw_background(platform::i_render_api_t& g) {
  const platform::rect_t b = bounds();
  const auto w = static_cast<float>(b.width());
  const auto h = static_cast<float>(b.height());
  const platform::colour3_t mid = grey(0.5f);
  const platform::colour3_t dark = grey(98.0f / 255.0f);
  g.fill_rect_gradient(mid, mid, mid, mid, 0, 100, w, h);
  g.fill_rect_gradient(dark, mid, dark, mid, 0, 0, w, 100);
  // The frame hugs the picture as it is drawn, in view coordinates.
  const base::rect_t d = destination_rect();
  const auto l = static_cast<float>(d.left);
  const auto r = static_cast<float>(d.right);
  const float top = h - static_cast<float>(d.top);
  const float bottom = h - static_cast<float>(d.bottom);
  g.fill_rect(l - 1, bottom, l, top, 0.2f, 0.2f, 0.2f, 1);
  g.fill_rect(l, top, r, top + 1, 0.2f, 0.2f, 0.2f, 1);
  g.fill_rect(r, bottom, r + 1, top, 0.2f, 0.2f, 0.2f, 1);
  g.fill_rect(l, bottom - 1, r, bottom, 0.2f, 0.2f, 0.2f, 1);
}

void gl_screen_renderer_t::draw_image(render_target_t& target, platform::i_render_api_t& g) {
  const base::rect_t d = destination_rect();
  const platform::rect_t b = bounds();
  const auto h = static_cast<float>(b.height());
  float s0 = 0, t0 = 0, s1 = 1, t1 = 1;
  bool sx = false;
  bool sy = false;
  const base::point_t offset = scroll_state(&sx, &sy);
  const base::extent_t size = target.size();
  if ((sx || sy) && size.width() > 0 && size.height() > 0) {
    base::rect_t v{b.left, b.top, b.right, b.bottom};
    v.offset(offset);
    if (!sx) {
      v.left = 0;
      v.right = size.width();
    }
    if (!sy) {
      v.top = 0;
      v.bottom = size.height();
    }
    s0 = static_cast<float>(v.left) / size.width();
    s1 = static_cast<float>(v.right) / size.width();
    t0 = static_cast<float>(v.top) / size.height();
    t1 = static_cast<float>(v.bottom) / size.height();
  }
  g.draw_texture(target.texture(), static_cast<float>(d.left), h - static_cast<float>(d.top),
                 static_cast<float>(d.right), h - static_cast<float>(d.bottom), s0, t0, s1, t1);
}

void gl_screen_renderer_t::draw_cursor() {
  if (!live_.load()) return;
  const std::int32_t current = current_viewport();
  if (current < 0) return;
  render_target_ref_t t = target(static_cast<std::uint32_t>(current));
  cursor_picture_ref_t picture = remote_cursor();
  if (!t || !picture) return;
  bool changed = false;
  {
    std::lock_guard<base::mutex_t> guard(flags_lock_);
    changed = cursor_changed_;
    cursor_changed_ = false;
  }
  if (picture->overlay() == nullptr || changed) {
    picture->attach_overlay(std::make_unique<cursor_overlay_t>(surface_));
  }
  const base::rect_t d = destination_rect();
  const base::extent_t size = t->size();
  const base::extent_t cursor = picture->size();
  const base::point_t hot = picture->hot_spot();
  base::rect_t c{pointer_x_.load(), pointer_y_.load(), pointer_x_.load() + cursor.width(),
                 pointer_y_.load() + cursor.height()};
  c.offset(-hot.x, -hot.y);
  if (scale_mode() != scale_unscaled) {
    const double fx = size.width() > 0 ? static_cast<double>(d.width()) / size.width() : 1;
    const double fy = size.height() > 0 ? static_cast<double>(d.height()) / size.height() : 1;
    c = {static_cast<std::int32_t>(c.left * fx + d.left),
         static_cast<std::int32_t>(c.top * fy + d.top),
         static_cast<std::int32_t>(c.right * fx + d.left),
         static_cast<std::int32_t>(c.bottom * fy + d.top)};
  } else {
    bool sx = false;
    bool sy = false;
    const base::point_t offset = scroll_state(&sx, &sy);
    c.offset(sx ? -offset.x : d.left, sy ? -offset.y : d.top);
  }
  const std::int32_t h = bounds().height();
  c.top = h - c.top;
  c.bottom = h - c.bottom;
  const base::rect_t k{d.left, h - d.top, d.right, h - d.bottom};
  picture->draw(c, k);
}

}  // namespace imaging
