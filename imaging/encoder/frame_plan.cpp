#include "imaging/encoder/frame_plan.h"

#include <algorithm>

#include "imaging/tiles/tile_change_map.h"

namespace imaging {

void adapt_lossy_tiles(const lossy_tiles_t& tiles, std::uint64_t now_ms, bool all_lossy,
                       std::uint32_t subsampling) {
  if (subsampling != subsampling_420) return;
  const std::size_t count = std::min({tiles.masks.size(), tiles.rates.size(), tiles.lossy.size(),
                                      tiles.force.size(), tiles.still_since.size()});
  if (all_lossy) {
    std::fill(tiles.lossy.begin(), tiles.lossy.end(), 1);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if ((tiles.masks[i] & 0xFFFF) != 0) {
      tiles.lossy[i] = 0;
      *tiles.last_moved_ms = now_ms;
    }
  }
  const bool held = now_ms <= *tiles.last_moved_ms + lossy_hold_after_move_ms;
  for (std::size_t i = 0; i < count; ++i) {
    if (!held) {
      if (tiles.lossy[i] == 0 && tiles.rates[i] >= lossy_enter_rate) {
        tiles.lossy[i] = 1;
      } else if (tiles.lossy[i] != 0 && tiles.rates[i] < lossy_leave_rate &&
                 tiles.still_since[i] == 0) {
        tiles.still_since[i] = now_ms;
      }
    }
    if (tiles.still_since[i] != 0 && tiles.still_since[i] + lossy_still_ms < now_ms) {
      tiles.lossy[i] = 0;
      tiles.force[i] = 1;
      tiles.still_since[i] = 0;
    }
  }
  const std::size_t sent = std::min(count, tiles.vp8_sent.size());
  for (std::size_t i = 0; i < sent; ++i) {
    const std::uint32_t changes = tiles.masks[i] >> 16;
    if (changes != 0) {
      // A lossy tile's changes go out in VP8; a whole tile in planes is sharp.
      if (tiles.lossy[i] != 0) {
        tiles.vp8_sent[i] = std::max<std::uint64_t>(now_ms, 1);
      } else if (tiles.masks[i] == whole_tile_mask) {
        tiles.vp8_sent[i] = 0;
      }
    } else if (tiles.vp8_sent[i] != 0 && tiles.vp8_sent[i] + lossy_refine_ms <= now_ms) {
      tiles.lossy[i] = 0;
      tiles.force[i] = 1;
      tiles.still_since[i] = 0;
      tiles.vp8_sent[i] = 0;
    }
  }
}

std::uint32_t slices_for_picture(std::uint32_t columns, std::uint32_t rows, std::uint32_t working) {
  const std::uint64_t tiles = std::uint64_t{columns} * rows;
  const std::uint64_t needed = (tiles + max_tiles_per_slice - 1) / max_tiles_per_slice;
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(max_slices, std::max<std::uint64_t>(std::max(working, 1u), needed)));
}

std::uint64_t refinement_due_ms(std::span<const std::uint64_t> vp8_sent) {
  std::uint64_t due = 0;
  for (const std::uint64_t sent : vp8_sent) {
    if (sent != 0 && (due == 0 || sent + lossy_refine_ms < due)) due = sent + lossy_refine_ms;
  }
  return due;
}

std::uint32_t distribute_tiles(std::span<std::uint32_t> masks, std::span<std::uint8_t> force,
                               std::uint32_t columns, std::uint32_t rows,
                               std::vector<encoder_slice_t*>& slices, std::uint32_t working) {
  for (encoder_slice_t* slice : slices) slice->reset();
  const std::size_t count =
      std::min<std::size_t>({std::size_t{columns} * rows, masks.size(), force.size()});
  if (columns == 0 || rows == 0 || slices.empty() || count == 0) return 0;
  std::size_t to_send = 0;
  for (std::size_t k = 0; k < count; ++k) {
    if (masks[k] != 0 || force[k] != 0) ++to_send;
  }
  const std::size_t slice_count = slices.size();
  const std::size_t even = std::clamp<std::size_t>(working, 1, slice_count);
  std::size_t quota = std::max<std::size_t>(1, (to_send + even - 1) / even);
  if (quota > max_tiles_per_slice) {
    quota = std::max<std::size_t>(max_tiles_per_slice, (to_send + slice_count - 1) / slice_count);
  }
  std::size_t current = 0;
  std::size_t in_current = 0;
  std::uint32_t used = 0;
  for (std::size_t k = 0; k < count; ++k) {
    std::uint32_t mask = masks[k];
    if (mask == 0 && force[k] != 0) {
      force[k] = 0;
      mask = 0xFFFF0000u;
    }
    if (mask == 0) continue;
    if (in_current == quota && current + 1 < slice_count) {
      ++current;
      in_current = 0;
    }
    // A full last slice drops nothing silently: its capacity covers the map.
    if (!slices[current]->push(static_cast<std::uint16_t>(k % columns),
                               static_cast<std::uint16_t>(k / columns),
                               static_cast<std::int32_t>(mask))) {
      continue;
    }
    ++in_current;
    used = static_cast<std::uint32_t>(current + 1);
  }
  return used;
}

}  // namespace imaging
