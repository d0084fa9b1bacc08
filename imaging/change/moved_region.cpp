/*
 * Finds how far a piece of screen content moved between two frames by hashing one block of pixels
 * and looking for the same hash nearby. detect first follows the block it already holds; when that
 * block is lost or has not moved for too long, find_motion takes new blocks from the previous
 * frame around changed tiles and tracks them into the current one. The block's hash and position
 * stay in search_ between calls, so tracking resumes where it last succeeded.
 */
#include "imaging/change/moved_region.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace imaging {

namespace {

std::uint32_t word(const std::uint8_t* p) {
  std::uint32_t w;
  // Copying the bytes lets p have any alignment.
  std::memcpy(&w, p, 4);
  return w;  // little-endian host: the word of the pixel's four bytes
}

std::uint32_t row_hash(const std::uint8_t* p) {
  std::uint32_t h = 0;
  for (int k = 0; k < search_block; ++k) h = block_hash_base * h + word(p + 4 * k);
  return h;
}

// Slides a hash by one step without rereading the block. Arithmetic wraps modulo 2^32, and the
// result equals a fresh hash only if block_hash_leave is minus block_hash_base to the power
// search_block.
std::uint32_t roll(std::uint32_t h, std::uint32_t entering, std::uint32_t leaving) {
  return block_hash_base * h + entering + block_hash_leave * leaving;
}

bool four_byte(const image_t& image) { return image.bits() != nullptr && image.pixel_bytes() == 4; }

// Edges come in as 64-bit values so that adding search distances to a position cannot overflow. An
// area wholly outside the image ends up with zero width or height.
base::rect_t clamped(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom,
                     const image_t& image) {
  auto c = [](std::int64_t v, std::int64_t hi) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, hi));
  };
  return {c(left, image.width()), c(top, image.height()), c(right, image.width()),
          c(bottom, image.height())};
}

}  // namespace

// Combines rows in the same order as the column pass of search_area, so the two hashes are
// comparable. The caller must ensure that the block lies inside the image.
std::uint32_t block_hash_at(const image_t& image, std::int32_t x, std::int32_t y) {
  std::uint32_t h = 0;
  for (std::int32_t r = 0; r < search_block; ++r) {
    h = block_hash_base * h + row_hash(image.pixel(x, y + r));
  }
  return h;
}

bool block_search_t::hash_block(const image_t& image, base::point_t centre) {
  if (!four_byte(image)) return false;
  // In an image 320 wide, centre.x may run from 32 to 287. A refusal leaves the previous position
  // and hash untouched.
  if (centre.x < 32 || centre.y < 32 || std::int64_t{centre.x} + 32 >= image.width() ||
      std::int64_t{centre.y} + 32 >= image.height()) {
    return false;
  }
  position_ = centre;
  block_hash_ = block_hash_at(image, centre.x - 32, centre.y - 32);
  return true;
}

bool block_search_t::search_area(const image_t& image, base::rect_t area, std::uint32_t target,
                                 base::point_t& centre) {
  if (!four_byte(image)) return false;
  area = clamped(area.left, area.top, area.right, area.bottom, image);
  const std::int64_t w = std::int64_t{area.right} - area.left;
  const std::int64_t h = std::int64_t{area.bottom} - area.top;
  if (w < search_block || h < search_block) return false;
  const std::size_t nx = static_cast<std::size_t>(w - (search_block - 1));
  const std::size_t ny = static_cast<std::size_t>(h - (search_block - 1));
  const std::size_t need = static_cast<std::size_t>(h) * nx;
  // The table only grows, so later searches reuse its memory; its row stride is this call's nx.
  if (row_hashes_.size() < need) row_hashes_.resize(need);
  std::uint32_t* table = row_hashes_.data();
  // Row hashes of every horizontal position, one image row at a time.
  for (std::int64_t y = 0; y < h; ++y) {
    const std::uint8_t* p = image.pixel(area.left, static_cast<std::int32_t>(area.top + y));
    std::uint32_t* out = table + static_cast<std::size_t>(y) * nx;
    std::uint32_t hash = row_hash(p);
    out[0] = hash;
    for (std::size_t x = 1; x < nx; ++x) {
      hash = roll(hash, word(p + 4 * (x + search_block - 1)), word(p + 4 * (x - 1)));
      out[x] = hash;
    }
  }
  // Down each column: entry (x, y) becomes the hash of the block at (x, y).
  for (std::size_t x = 0; x < nx; ++x) {
    std::uint32_t hash = 0;
    for (int r = 0; r < search_block; ++r) hash = block_hash_base * hash + table[r * nx + x];
    // The pass overwrites the table in place, so each row hash is saved before its entry is
    // replaced; it is needed one step later as the leaving value.
    std::uint32_t leaving = table[x];
    table[x] = hash;
    for (std::size_t y = 1; y < ny; ++y) {
      const std::uint32_t entering = table[(y + search_block - 1) * nx + x];
      hash = roll(hash, entering, leaving);
      leaving = table[y * nx + x];
      table[y * nx + x] = hash;
    }
  }
  bool found = false;
  for (std::size_t y = 0; y < ny; ++y) {
    const std::uint32_t* line = table + y * nx;
    for (std::size_t x = 0; x < nx; ++x) {
      if (line[x] != target) continue;
      // A second match makes the position ambiguous, as on blank or repeating content, so the
      // search fails. centre may already be written by then and counts only on true.
      if (found) return false;
      found = true;
      centre = {static_cast<std::int32_t>(area.left + x + 32),
                static_cast<std::int32_t>(area.top + y + 32)};
    }
  }
  return found;
}

bool block_search_t::track(const image_t& image, base::point_t& motion, base::point_t offset) {
  motion = {};
  const std::int64_t x = std::int64_t{position_.x} + offset.x;
  const std::int64_t y = std::int64_t{position_.y} + offset.y;
  const base::rect_t areas[] = {
      clamped(x - 32, y - 160, x + 32, y - 32, image),  // moved up
      clamped(x - 32, y + 32, x + 32, y + 160, image),  // moved down
      clamped(x - 96, y - 96, x + 96, y + 96, image),   // around
  };
  for (const base::rect_t& area : areas) {
    base::point_t found;
    if (search_area(image, area, block_hash_, found)) {
      // The motion is relative to the last position: from (100, 300) to (100, 220) it is (0, -80).
      // The hash stays the same, so the next call looks for the same content from here.
      motion = found - position_;
      position_ = found;
      return true;
    }
  }
  return false;
}

moved_region_detector_t::moved_region_detector_t() = default;

motion_statistics_t moved_region_detector_t::statistics() const {
  const base::point_t p = search_.position();
  return {hint_hits_, tracking_losses_, p.x, p.y};
}

base::point_t moved_region_detector_t::detect(const frame_ref_t& previous, const image_t& current,
                                              const tile_map_t& changed) {
  const bool was_tracking = tracking_;
  if (tracking_ && since_motion_.elapsed() < tracking_window_) {
    base::point_t motion;
    if (search_.track(current, motion, {0, 0})) {
      // A block found in place is a success with zero motion but does not restart the timer, so a
      // block that stays still is eventually given up for a new search.
      if (motion.x != 0 || motion.y != 0) since_motion_.restart();
      return motion;
    }
  }
  tracking_ = false;
  base::point_t motion;
  if (previous) {
    const frame_image_t old(previous);
    motion = find_motion(old.image(), current, changed);
  }
  // A loss counts only if find_motion did not pick up a new moving block in this same call.
  if (was_tracking && !tracking_) ++tracking_losses_;
  return motion;
}

base::point_t moved_region_detector_t::find_motion(const image_t& previous, const image_t& current,
                                                   const tile_map_t& changed) {
  candidates_.clear();
  const std::uint32_t columns = tiles_for(static_cast<std::uint32_t>(std::max(current.width(), 0)));
  const std::uint32_t rows = tiles_for(static_cast<std::uint32_t>(std::max(current.height(), 0)));
  // Flags from a grid of another size would point at the wrong pixels, so no motion is reported.
  if (changed.columns() != columns || changed.rows() != rows) return {};
  for (std::uint32_t r = 0; r < rows; ++r) {
    const std::uint8_t* flags = changed.row(r);
    for (std::uint32_t c = 0; c < columns; ++c) {
      if (flags[c] != 0) {
        // The candidate is the tile's centre: tile (5, 10) gives (88, 168).
        candidates_.push_back(
            {static_cast<std::int32_t>(16 * c + 8), static_cast<std::int32_t>(16 * r + 8)});
      }
    }
  }
  // This also keeps the modulo below from dividing by zero.
  if (candidates_.empty()) return {};
  const std::size_t n = candidates_.size();
  // Not a secret: any spread of tries will do.
  const std::size_t drawn = static_cast<std::size_t>(std::rand());  // NOLINT(cert-msc30-c)
  const std::size_t tries[] = {n / 2, drawn % n};
  for (std::size_t i : tries) {
    base::point_t motion;
    // The block is hashed where it was in the previous frame, then sought in the current one. A
    // block found unmoved does not count, and the next try replaces it.
    if (search_.hash_block(previous, candidates_[i]) && search_.track(current, motion, {0, 0}) &&
        (motion.x != 0 || motion.y != 0)) {
      tracking_ = true;
      since_motion_.restart();
      return motion;
    }
  }
  return {};
}

}  // namespace imaging
