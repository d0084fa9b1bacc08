#include "imaging/render/cursor_picture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/error/exception.h"
#include "base/strings/string.h"

namespace imaging {

cursor_overlay_t::~cursor_overlay_t() { release(); }

void cursor_overlay_t::release() {
  // The context first, then the overlay's lock, as in a draw pass.
  surface_->run_in_context([this](platform::i_render_api_t& api) {
    std::lock_guard<base::mutex_t> guard(lock_);
    if (texture_ != 0) api.delete_texture(texture_);
    texture_ = 0;
    released_ = true;
  });
}

void cursor_overlay_t::draw(const image_t& image, const base::rect_t& target,
                            const base::rect_t& clip) {
  surface_->run_in_context([&](platform::i_render_api_t& api) {
    std::lock_guard<base::mutex_t> guard(lock_);
    if (released_) return;
    struct blending_t {
      platform::i_render_api_t& api;
      explicit blending_t(platform::i_render_api_t& a) : api(a) { api.set_blending(true); }
      ~blending_t() {
        api.set_scissor_enabled(false);
        api.set_blending(false);
      }
    } blending(api);
    if (texture_ == 0) {
      const std::uint32_t name = api.create_texture(image.width(), image.height());
      if (name == 0 || name == platform::failed_texture_name) {
        throw base::exception_t(base::string_t("Error creating texture."));
      }
      texture_ = name;
      api.update_texture(texture_, image.width(), image.height(),
                         {{0, 0, image.width(), image.height()}},
                         {image.bits(), image.width(), image.height(), image.stride()});
    }
    api.set_scissor(std::min(clip.left, clip.right), std::min(clip.top, clip.bottom), clip.width(),
                    clip.height());
    api.set_scissor_enabled(true);
    api.draw_texture(texture_, static_cast<float>(target.left), static_cast<float>(target.top),
                     static_cast<float>(target.right), static_cast<float>(target.bottom), 0, 0, 1,
                     1);
  });
}

cursor_picture_t::cursor_picture_t(image_t image, base::point_t hot_spot, std::int32_t id,
                                   bool visible)
    : log_("cursor_picture"),
      image_(std::move(image)),
      hot_spot_(hot_spot),
      id_(id),
      visible_(visible) {}

cursor_picture_t* cursor_picture_t::built_in() {
  // A 12 x 19 arrow: black outline, white inside, the tip at (0, 0).
  constexpr int w = 12;
  constexpr int h = 19;
  image_t image(w, h, format_bgrx);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = image.pixel(x, y);
      const int edge = y < 12 ? y : 11 - (y - 12) * 11 / 6;
      const bool inside = x <= std::max(edge, 0) && (y < 12 || x <= 4);
      const bool border = inside && (x == 0 || x == edge || y == h - 1);
      const std::uint8_t v = border ? 0 : 255;
      p[0] = p[1] = p[2] = v;
      p[3] = inside ? 255 : 0;
    }
  }
  return new cursor_picture_t(std::move(image), {0, 0}, 0, true);
}

void cursor_picture_t::draw(const base::rect_t& target, const base::rect_t& clip) {
  if (!overlay_) return;
  try {
    overlay_->draw(image_, target, clip);
  } catch (const base::exception_t& error) {
    log_.error("cursor not drawn: %s", error.what());
  }
}

platform::cursor_view_t cursor_picture_t::view() const {
  return {
      {image_.bits(), image_.width(), image_.height(), image_.stride()}, hot_spot_.x, hot_spot_.y};
}

}  // namespace imaging
