#pragma once
// The per-frame decisions of the encoder over the change map's per-tile
// arrays (row by row, one entry per 64 x 64 tile): which tiles switch to
// VP8 and back, and how the tiles to send are dealt out to the slices.

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "imaging/coding/tile_batch.h"
#include "imaging/encoder/coded_tile.h"

namespace imaging {

using encoder_slice_t = tile_slice_t<coded_tile_t>;

// Times in milliseconds of one monotonic clock.
inline constexpr std::uint64_t lossy_hold_after_move_ms = 1250;
inline constexpr std::uint64_t lossy_still_ms = 1000;
// A tile last sent by VP8 and unchanged for this long is sent sharp.
inline constexpr std::uint64_t lossy_refine_ms = 300;
inline constexpr double lossy_enter_rate = 20;
inline constexpr double lossy_leave_rate = 5;

struct lossy_tiles_t {
  std::span<const std::uint32_t> masks;  // keep in the low 16 bits
  std::span<const double> rates;         // changes per second
  std::span<std::uint8_t> lossy;
  std::span<std::uint8_t> force;         // sent whole by plane coding next
  std::span<std::uint64_t> still_since;  // 0: not waiting to leave VP8
  std::uint64_t* last_moved_ms;
  // When the peer's picture of the tile last came from VP8; 0: it is sharp.
  std::span<std::uint64_t> vp8_sent = {};
};

// Often-changing tiles turn lossy, except within the hold-off after any
// moved block; a lossy tile first seen slow returns to plane coding, forced
// whole, one second later. A tile the peer last saw in VP8 that has not
// changed for `lossy_refine_ms` is sent whole by plane coding, whatever the
// rates say, so a still picture sharpens soon. All lossy turns every tile
// lossy. Only 4:2:0 coding turns tiles lossy (VP8 cannot keep 4:4:4).
void adapt_lossy_tiles(const lossy_tiles_t& tiles, std::uint64_t now_ms, bool all_lossy,
                       std::uint32_t subsampling);

// The earliest time a tile of `vp8_sent` is due to be sent sharp; 0: none.
std::uint64_t refinement_due_ms(std::span<const std::uint64_t> vp8_sent);

// A slice travels as one entry of the peer link, which takes at most 1 MiB
// (a larger one is refused, and the peer then waits for that frame for
// good). A tile codes to at most about 20 KiB (4:4:4 planes of noise, which
// deflate cannot shrink), so a slice of this many tiles always fits.
inline constexpr std::uint32_t max_tiles_per_slice = 48;
// Slices go on the wire counted in a byte.
inline constexpr std::uint32_t max_slices = 255;

// Fills the slices with (column, row, mask) of every tile to send, in raster
// order, in quotas of ceil(to_send / working) for the first `working`
// slices; a frame whose quota would pass max_tiles_per_slice takes that many
// per slice (more if the slices do not cover it), over more slices. The last
// slice takes the rest. A tile with mask 0 and its force flag set is sent
// whole and the flag cleared. Returns the slices used.
std::uint32_t distribute_tiles(std::span<std::uint32_t> masks, std::span<std::uint8_t> force,
                               std::uint32_t columns, std::uint32_t rows,
                               std::vector<encoder_slice_t*>& slices, std::uint32_t working);

// Slices for a picture of columns x rows tiles: `working` (one per worker),
// more when its tiles would pass max_tiles_per_slice in each, at most
// max_slices.
std::uint32_t slices_for_picture(std::uint32_t columns, std::uint32_t rows, std::uint32_t working);

// Tiles a slice must hold when the picture has `slice_count` slices of
// which `working` take an ordinary frame: columns x rows / working + 1,
// never more than the larger of max_tiles_per_slice and an even share of
// the slices.
inline std::uint32_t slice_capacity(std::uint32_t columns, std::uint32_t rows,
                                    std::uint32_t slice_count, std::uint32_t working) {
  const std::uint32_t even = columns * rows / working + 1;
  if (slice_count <= working) return even;
  return std::max(std::min(even, max_tiles_per_slice), columns * rows / slice_count + 1);
}

}  // namespace imaging
