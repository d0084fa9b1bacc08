#pragma once
// The capture stream's in-memory copy of the whole screen, brought up to date
// with only the tiles the display stream reported dirty. A new one replaces it
// when the frame size changes.

#include <cstdint>

#include "base/logging/logger.h"
#include "imaging/change/captured_frame.h"

namespace imaging {

class retained_frame_t : public captured_frame_t {
 public:
  // Format 1; a zero width or height is logged and kept (0 pixel bytes).
  retained_frame_t(std::int32_t width, std::int32_t height);

  // The shared pixels; they are always in memory, so there is no lock.
  image_t image() override { return image_; }
  void release_image() override {}

  // Copies the tiles the map marks from the source (same format only).
  void update(const image_t& source, const tile_map_t& tiles);

  std::int32_t width() const { return image_.width(); }
  std::int32_t height() const { return image_.height(); }

 private:
  base::logger_t log_;
  image_t image_;
};

}  // namespace imaging
