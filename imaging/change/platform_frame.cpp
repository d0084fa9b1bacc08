#include "imaging/change/platform_frame.h"

namespace imaging {

image_t image_of(const platform::frame_view_t& view) {
  if (view.data == nullptr) return {};
  const image_header_t header{view.width, view.height, static_cast<pixel_format_t>(view.format),
                              view.stride};
  // The pipeline only reads captured pixels; the view type is shared with writers.
  return image_t(header, const_cast<std::uint8_t*>(view.data));
}

image_t platform_frame_t::image() {
  if (!frame_) return {};
  image_t image = image_of(frame_->lock());
  if (!image.has_pixels()) frame_->unlock();
  return image;
}

void platform_frame_t::release_image() {
  if (frame_) frame_->unlock();
}

}  // namespace imaging
