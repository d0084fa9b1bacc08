#pragma once
// The tiles of a frame that can be rebuilt by copying from an older frame
// displaced by a motion vector.

#include "base/strings/geometry.h"
#include "imaging/image/image.h"
#include "imaging/tiles/tile_map.h"

namespace imaging {

// On entry `tiles` holds candidates (changed tiles); they are widened by their
// four neighbours, then a flag is 1 exactly for each whole, inner tile of
// `current` whose 16 rows equal the rows of `old` at the tile's place minus
// `motion`. Both images must have the map's size and format 1, 2 or 4;
// otherwise an error is logged, false returned and the map left as it was.
bool mark_moved_tiles(tile_map_t& tiles, const image_t& old, const image_t& current,
                      base::point_t motion);

}  // namespace imaging
