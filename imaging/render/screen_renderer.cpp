#include "imaging/render/screen_renderer.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "base/error/exception.h"
#include "base/strings/string.h"
#include "imaging/png/png_image.h"

namespace imaging {
namespace {

[[noreturn]] void throw_text(const char* text) { throw base::exception_t(base::string_t(text)); }

float unit_fraction(float f) {
  if (!(f >= 0)) return 0;  // NaN too
  return f > 1 ? 1 : f;
}

// One axis shown unscaled: centred when the area is larger, else scrolled
// by the fraction of the range the picture overhangs (`lo`, `hi` stay the area's).
void unscaled_axis(std::int32_t area, std::int32_t size, float fraction, std::int32_t& lo,
                   std::int32_t& hi, std::int32_t& offset, bool& scrolls) {
  if (area > size) {
    offset = 0;
    lo = (area - size) / 2;
    hi = lo + size;
  } else {
    scrolls = true;
    offset = static_cast<std::int32_t>(static_cast<float>(size - area) * fraction);
  }
}

}  // namespace

screen_renderer_t::screen_renderer_t(platform::i_render_surface_t* surface, std::int32_t kind,
                                     view_scale_mode_t scale_mode)
    : log_("screen_renderer"), surface_(surface), kind_(kind), scale_mode_(scale_mode) {}

screen_renderer_t::~screen_renderer_t() { log_.info("renderer of kind %i ends", kind_); }

bool screen_renderer_t::set_viewport_count(std::uint32_t count) {
  if (!sizes_.empty() || viewport_count_ != 0) {
    // A peer's second monitor list builds a new renderer; this one keeps its arrays.
    log_.error("viewport count set twice (%u, now %u)", viewport_count_, count);
    return false;
  }
  viewport_count_ = count;
  sizes_.assign(count, base::extent_t{});
  scales_.assign(count, viewport_scale_t{});
  return true;
}

bool screen_renderer_t::set_viewport_size(std::uint32_t index, base::extent_t size) {
  if (index >= viewport_count_) throw_text("set: Viewport index out of bounds.");
  sizes_[index] = size;
  layout();
  return true;
}

void screen_renderer_t::set_viewport_scale(std::uint32_t index, float x, float y) {
  if (index >= viewport_count_) throw_text("Viewport index out of bounds.");
  scales_[index] = {x, y};
}

base::extent_t screen_renderer_t::viewport_size(std::uint32_t index) const {
  if (index >= viewport_count_) throw_text("get: Viewport index out of bounds.");
  return sizes_[index];
}

viewport_scale_t screen_renderer_t::viewport_scale(std::uint32_t index) const {
  if (index >= viewport_count_) throw_text("get: Viewport index out of bounds.");
  return scales_[index];
}

void screen_renderer_t::select_viewport(std::int32_t index) {
  if (index != -1 && (index < 0 || static_cast<std::uint32_t>(index) >= viewport_count_)) {
    throw_text("Could not switch to view port. Index out of bounds.");
  }
  current_ = index;
  layout();
}

void screen_renderer_t::check_viewport_index(std::uint32_t index) const {
  if (index >= viewport_count_) {
    throw base::exception_t(base::string_t::format("Bad view port index (%i, %i).",
                                                   static_cast<int>(index),
                                                   static_cast<int>(viewport_count_)));
  }
}

base::extent_t screen_renderer_t::current_size() const {
  if (current_ < 0 || static_cast<std::uint32_t>(current_) >= sizes_.size()) return {};
  return sizes_[static_cast<std::size_t>(current_)];
}

void screen_renderer_t::set_scale_mode(view_scale_mode_t mode) {
  scale_mode_ = mode;
  layout();
}

bool screen_renderer_t::set_scroll_position(float fx, float fy) {
  scroll_fraction_x_ = unit_fraction(fx);
  scroll_fraction_y_ = unit_fraction(fy);
  const base::point_t before = place().offset;
  layout();
  return !(before == place().offset);
}

base::point_t screen_renderer_t::scroll_state(bool* x, bool* y) const {
  const place_t p = place();
  if (x != nullptr) *x = p.scrolls_x;
  if (y != nullptr) *y = p.scrolls_y;
  return p.offset;
}

base::point_t screen_renderer_t::scroll_range() const {
  const place_t p = place();
  const base::extent_t size = current_size();
  return {p.scrolls_x ? std::max(0, size.width() - p.destination.width()) : 0,
          p.scrolls_y ? std::max(0, size.height() - p.destination.height()) : 0};
}

image_t screen_renderer_t::copy_viewport_image(std::int32_t which, std::uint32_t index) {
  const image_t shown = lock_viewport_image(which, index);
  image_t copy(shown.width(), shown.height(), shown.format());
  if (shown.has_pixels()) copy.copy_pixels_from(shown);
  unlock_viewport_image(which, index);
  return copy;
}

base::rect_t screen_renderer_t::destination_rect(bool* scaled) const {
  const place_t p = place();
  if (scaled != nullptr) *scaled = p.scaled;
  return p.destination;
}

screen_renderer_t::place_t screen_renderer_t::place() const {
  std::lock_guard<std::mutex> guard(place_lock_);
  return place_;
}

void screen_renderer_t::layout() {
  base::rect_t bounds;
  {
    std::lock_guard<base::mutex_t> guard(layout_lock_);
    const platform::rect_t b = surface_->bounds();
    bounds = {b.left, b.top, b.right, b.bottom};
  }
  // Drawing and input read the place from other threads: it is worked out
  // aside and stored whole.
  const place_t p = laid_out(place(), bounds, current_size());
  std::lock_guard<std::mutex> guard(place_lock_);
  place_ = p;
}

screen_renderer_t::place_t screen_renderer_t::laid_out(place_t p, const base::rect_t& bounds,
                                                       const base::extent_t& size) const {
  p.scrolls_x = false;
  p.scrolls_y = false;
  if (scale_mode_ == scale_keep) return p;
  // No viewport to show: nothing is laid out.
  if (size.width() <= 0 || size.height() <= 0) {
    p.destination = {};
    p.offset = {};
    p.scaled = false;
    return p;
  }
  const std::int32_t bw = bounds.width();
  const std::int32_t bh = bounds.height();
  const std::int32_t w = size.width();
  const std::int32_t h = size.height();
  if (scale_mode_ == scale_unscaled) {
    p.destination = bounds;
    unscaled_axis(bw, w, scroll_fraction_x_, p.destination.left, p.destination.right, p.offset.x,
                  p.scrolls_x);
    unscaled_axis(bh, h, scroll_fraction_y_, p.destination.top, p.destination.bottom, p.offset.y,
                  p.scrolls_y);
    p.scaled = false;
    return p;
  }
  base::extent_t e = size;
  base::point_t at;
  auto shrink = [&] {
    if (e.width() > bw && e.width() > 0) e.scale(static_cast<double>(bw) / e.width());
    if (e.height() > bh && e.height() > 0) e.scale(static_cast<double>(bh) / e.height());
    at = {(bw - e.width()) / 2, (bh - e.height()) / 2};
  };
  switch (scale_mode_) {
    case scale_fit:
      if (bw > w) e.scale(static_cast<double>(bw) / w);
      if (e.height() < bh && e.height() > 0) e.scale(static_cast<double>(bh) / e.height());
      shrink();
      break;
    case scale_shrink:
      shrink();
      break;
    case scale_stretch:
      e = bounds.size();
      break;
    default:
      break;
  }
  p.scaled = e.width() != w;
  p.destination = {at.x, at.y, at.x + e.width(), at.y + e.height()};
  return p;
}

bool screen_renderer_t::map_view_point(base::point_t& point) {
  const base::extent_t size = current_size();
  const std::int32_t w = size.width();
  const std::int32_t h = size.height();
  // Without a picture there is no pixel to name.
  if (w <= 0 || h <= 0) {
    point = {};
    return false;
  }
  const place_t place = this->place();
  const base::rect_t dest = place.destination;
  double x = static_cast<double>(point.x) - dest.left;
  double y = static_cast<double>(point.y) - dest.top;
  const std::int32_t dw = dest.width();
  const std::int32_t dh = dest.height();
  if (scale_mode_ != scale_unscaled) {
    // A destination one pixel wide has one column to name.
    x = dw > 1 ? std::trunc((w - 1) * x / (dw - 1)) : 0;
    y = dh > 1 ? std::trunc((h - 1) * y / (dh - 1)) : 0;
  } else if (place.scrolls_x || place.scrolls_y) {
    base::rect_t v;
    {
      std::lock_guard<base::mutex_t> guard(layout_lock_);
      const platform::rect_t b = surface_->bounds();
      v = {b.left, b.top, b.right, b.bottom};
    }
    v.offset(place.offset);
    if (!place.scrolls_x) {
      v.left = 0;
      v.right = w;
    }
    if (!place.scrolls_y) {
      v.top = 0;
      v.bottom = h;
    }
    const float fx = dw > 0 ? static_cast<float>(x) / static_cast<float>(dw) : 0.0f;
    const float fy = dh > 0 ? static_cast<float>(y) / static_cast<float>(dh) : 0.0f;
    x = std::trunc(static_cast<float>(v.left) + static_cast<float>(v.width()) * fx);
    y = std::trunc(static_cast<float>(v.top) + static_cast<float>(v.height()) * fy);
  }
  const double cx = std::clamp(x, 0.0, static_cast<double>(w - 1));
  const double cy = std::clamp(y, 0.0, static_cast<double>(h - 1));
  point = {static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy)};
  return cx == x && cy == y;
}

void screen_renderer_t::set_cursor_image(const cursor_picture_ref_t& picture) {
  {
    std::lock_guard<base::mutex_t> guard(cursor_lock_);
    if (picture && picture.get() != remote_cursor_.get()) remote_cursor_ = picture;
  }
  apply_system_cursor();
}

void screen_renderer_t::set_cursor_condition(std::uint32_t bits, bool on) {
  {
    std::lock_guard<base::mutex_t> guard(cursor_lock_);
    cursor_bits_ = on ? (cursor_bits_ | bits) : (cursor_bits_ & ~bits);
    if (!local_cursor_) local_cursor_ = cursor_picture_ref_t(cursor_picture_t::built_in());
  }
  set_cursor_image(cursor_picture_ref_t());
}

std::uint32_t screen_renderer_t::cursor_bits() const {
  std::lock_guard<base::mutex_t> guard(cursor_lock_);
  return cursor_bits_;
}

cursor_picture_ref_t screen_renderer_t::system_cursor() const {
  std::lock_guard<base::mutex_t> guard(cursor_lock_);
  return shown_cursor_;
}

void screen_renderer_t::apply_system_cursor() {
  // The view's pointer belongs to the main thread. Posted, never waited
  // for: callers may hold the remote image's present lock, which the main
  // thread can be waiting for. The post keeps the renderer alive, and the
  // choice reads the state it finds when it runs.
  if (app_ != nullptr && !app_->on_main_thread()) {
    base::auto_acquire_t<screen_renderer_t> self(this);
    app_->post_to_main([self] { self->apply_system_cursor(); });
    return;
  }
  cursor_picture_ref_t pick;
  {
    std::lock_guard<base::mutex_t> guard(cursor_lock_);
    const std::uint32_t all = cursor_bit_remote | cursor_bit_view | cursor_bit_session;
    pick = (cursor_bits_ & all) == all ? remote_cursor_ : local_cursor_;
    if (!pick) return;
    shown_cursor_ = pick;
  }
  const float factor = cursor_scale_factor();
  const image_t& image = pick->image();
  if (factor == 1 || image.width() <= 0 || image.height() <= 0) {
    surface_->set_cursor(pick->view());
  } else {
    auto side = [factor](std::int32_t n) {
      const auto scaled = static_cast<std::int32_t>(std::lround(static_cast<float>(n) * factor));
      return std::clamp(scaled, 1, max_cursor_side);
    };
    const image_t scaled = stretched(image, side(image.width()), side(image.height()));
    auto hot = [factor](std::int32_t at, std::int32_t limit) {
      const auto moved = static_cast<std::int32_t>(std::lround(static_cast<float>(at) * factor));
      return std::clamp(moved, 0, limit - 1);
    };
    surface_->set_cursor({{scaled.bits(), scaled.width(), scaled.height(), scaled.stride()},
                          hot(pick->hot_spot().x, scaled.width()),
                          hot(pick->hot_spot().y, scaled.height())});
  }
  on_system_cursor_set(pick);
}

float screen_renderer_t::cursor_scale_factor() const {
  const display_scale_t local = app_ != nullptr ? app_->local_display_scale() : display_scale_t{};
  viewport_scale_t remote;
  if (current_ >= 0 && static_cast<std::uint32_t>(current_) < viewport_count_) {
    remote = scales_[static_cast<std::size_t>(current_)];
  }
  const float here = (local.x + local.y) / 2;
  const float there = (remote.x + remote.y) / 2;
  if (!(here > 0) || !(there > 0) || !std::isfinite(here) || !std::isfinite(there)) return 1;
  return std::clamp(here / there, 1 / max_cursor_factor, max_cursor_factor);
}

}  // namespace imaging
