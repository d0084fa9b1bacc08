#pragma once
// A cursor picture of the remote screen view (format-1 pixels with alpha,
// a hot spot) and the overlay that draws it inside the picture: a small
// texture made once per picture and a blended, clipped quad.

#include <cstdint>
#include <memory>

#include "base/logging/logger.h"
#include "base/memory/acquirable.h"
#include "base/strings/geometry.h"
#include "base/sync/mutex.h"
#include "imaging/image/image.h"
#include "platform/render/render_surface.h"

namespace imaging {

class cursor_overlay_t {
 public:
  explicit cursor_overlay_t(platform::i_render_surface_t* surface) : surface_(surface) {}
  ~cursor_overlay_t();
  cursor_overlay_t(const cursor_overlay_t&) = delete;
  cursor_overlay_t& operator=(const cursor_overlay_t&) = delete;

  // `target` and `clip` in view coordinates (origin bottom left). Throws
  // exception_t "Error creating texture." when no texture can be made.
  void draw(const image_t& image, const base::rect_t& target, const base::rect_t& clip);
  // Deletes the texture; the overlay draws nothing afterwards.
  void release();
  std::uint32_t texture() const { return texture_; }

 private:
  platform::i_render_surface_t* surface_;
  base::mutex_t lock_;
  std::uint32_t texture_ = 0;
  bool released_ = false;
};

class cursor_picture_t : public base::acquirable_t {
 public:
  // `image` of format 1 (alpha in the fourth byte).
  cursor_picture_t(image_t image, base::point_t hot_spot, std::int32_t id = 0, bool visible = true);
  // The local pointer's own picture: a plain arrow.
  static cursor_picture_t* built_in();

  const image_t& image() const { return image_; }
  base::extent_t size() const { return {image_.width(), image_.height()}; }
  base::point_t hot_spot() const { return hot_spot_; }
  std::int32_t id() const { return id_; }
  bool visible() const { return visible_; }

  cursor_overlay_t* overlay() const { return overlay_.get(); }
  // Destroys the previous overlay.
  void attach_overlay(std::unique_ptr<cursor_overlay_t> overlay) { overlay_ = std::move(overlay); }
  // Through the overlay; errors are logged, not passed on.
  void draw(const base::rect_t& target, const base::rect_t& clip);

  platform::cursor_view_t view() const;

 private:
  base::logger_t log_;
  image_t image_;
  base::point_t hot_spot_;
  std::int32_t id_;
  bool visible_;
  std::unique_ptr<cursor_overlay_t> overlay_;
};

using cursor_picture_ref_t = base::auto_acquire_t<cursor_picture_t>;

}  // namespace imaging
