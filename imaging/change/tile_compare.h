#pragma once
// Which 16 x 16 tiles of a frame of 4-byte pixels differ from the frame
// before, found by comparing the two frames' pixels: a tile stops being
// read at its first differing row and a row equal in both frames is one
// comparison, so a still screen costs one pass over the bytes and a busy
// one far less.

#include "imaging/image/image.h"
#include "imaging/tiles/tile_map.h"

namespace imaging {

// Whether `before` and `now` are two pictures of one size in one 4-byte
// format held in separate memory (a frame compared with itself would show
// no change).
bool comparable_frames(const image_t& before, const image_t& now);

// Clears `changed` (which has the frames' size), then sets (to 1) each tile
// whose pixels differ; with `only`, of the tiles set there alone.
void compare_tiles(tile_map_t& changed, const image_t& before, const image_t& now,
                   const tile_map_t* only = nullptr);

// The same for the tile rows [first, end) alone, clearing only those: bands
// of rows can be compared on several threads into one map.
void compare_tile_rows(tile_map_t& changed, const image_t& before, const image_t& now,
                       const tile_map_t* only, std::uint32_t first, std::uint32_t end);

}  // namespace imaging
