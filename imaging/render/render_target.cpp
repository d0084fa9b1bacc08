#include "imaging/render/render_target.h"

#include <cstring>
#include <mutex>

#include "base/error/exception.h"
#include "base/strings/string.h"

namespace imaging {

render_target_t::render_target_t(platform::i_render_surface_t* surface, std::int32_t index,
                                 std::int32_t width, std::int32_t height, pixel_format_t format)
    : log_("render_target"), surface_(surface), index_(index), width_(width), height_(height) {
  create_texture();
  // Black until the first frame, never what the allocator left there.
  for (image_t& image : images_) {
    image = image_t(width, height, format);
    for (std::int32_t y = 0; y < height; ++y) {
      std::memset(image.pixel(0, y), 0, static_cast<std::size_t>(image.row_bytes()));
    }
  }
  log_.info("viewport %i: %ix%i %s", index, width, height, pixel_format_name(format));
}

render_target_t::~render_target_t() {
  surface_->run_in_context([this](platform::i_render_api_t& api) { delete_texture(api); });
}

void render_target_t::delete_texture(platform::i_render_api_t& api) {
  if (texture_ != 0 && texture_ != platform::failed_texture_name) api.delete_texture(texture_);
  texture_ = 0;
}

void render_target_t::create_texture() {
  surface_->run_in_context([this](platform::i_render_api_t& api) {
    delete_texture(api);
    texture_ = api.create_texture(width_, height_);
  });
  if (texture_ == platform::failed_texture_name || texture_ == 0) {
    texture_ = 0;
    throw base::exception_t(base::string_t("Could not create back texture."));
  }
  log_.info("texture %ix%i", width_, height_);
}

void render_target_t::add_dirty_rect(const base::rect_t& rect) {
  written_[write_index_].add(rect, width_, height_);
}

void render_target_t::commit() {
  std::lock_guard<base::mutex_t> guard(lock_);
  const std::int32_t w = write_index_;
  const std::vector<base::rect_t> rects = written_[w].copy();
  for (const base::rect_t& rect : rects) {
    images_[1 - w].copy_rect_from(images_[w], rect);
    unsent_.add(rect, width_, height_);
  }
  written_[w].clear();
  write_index_ = 1 - w;
}

image_t render_target_t::lock_image(std::int32_t which) const {
  std::lock_guard<base::mutex_t> guard(lock_);
  return which == 1 ? images_[write_index_] : images_[1 - write_index_];
}

image_t render_target_t::copy_image(std::int32_t which) const {
  std::lock_guard<base::mutex_t> guard(lock_);
  const image_t& shown = which == 1 ? images_[write_index_] : images_[1 - write_index_];
  image_t copy(shown.width(), shown.height(), shown.format());
  if (shown.has_pixels()) copy.copy_pixels_from(shown);
  return copy;
}

std::vector<base::rect_t> render_target_t::pending_upload() const { return unsent_.copy(); }

std::uint64_t render_target_t::upload(platform::i_render_api_t& api, bool full) {
  std::lock_guard<base::mutex_t> guard(lock_);
  std::vector<base::rect_t> rects;
  if (full) {
    rects.push_back({0, 0, width_, height_});
  } else {
    rects = unsent_.copy();
  }
  unsent_.clear();
  if (rects.empty()) return 0;
  // The image committed last holds every committed frame.
  const image_t& image = images_[1 - write_index_];
  std::vector<platform::rect_t> list;
  list.reserve(rects.size());
  std::uint64_t bytes = 0;
  for (const base::rect_t& r : rects) {
    list.push_back({r.left, r.top, r.right, r.bottom});
    bytes += static_cast<std::uint64_t>(r.width()) * r.height() * 4;
  }
  api.update_texture(texture_, width_, height_, list,
                     {image.bits(), image.width(), image.height(), image.stride()});
  return bytes;
}

}  // namespace imaging
