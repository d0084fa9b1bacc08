/*
 * Creates one format_bgrx image and refreshes its marked tiles in place, so image views handed out
 * earlier show later updates too.
 */
#include "imaging/change/retained_frame.h"

namespace imaging {

retained_frame_t::retained_frame_t(std::int32_t width, std::int32_t height)
    : log_("retained frame"), image_(width, height, format_bgrx) {
  if (width == 0 || height == 0)
    log_.error("retained frame of %dx%d holds no pixels", width, height);
}

void retained_frame_t::update(const image_t& source, const tile_map_t& tiles) {
  image_.copy_tiles_from(source, tiles);
}

}  // namespace imaging
