/*
 * Keeps one 32-bit hash per tile of a frame and finds changed tiles by comparing two such grids.
 * compute and update both go through hash_tiles, which fits the grid to the image and hands all
 * tile rows to hash_rows; update_rows calls hash_rows directly and never resizes. A null dirty map
 * stands for every tile. Skipped tiles keep their earlier hash, so an updated grid matches the
 * image only if the map covers all changes since the last call.
 */
#include "imaging/change/tile_hashes.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>

namespace imaging {

tile_hashes_t::tile_hashes_t() : log_("tile hashes") {}

// The logger is built anew, not copied; assignment and swap leave it in place too, so only the
// hashes and the size pass between grids.
tile_hashes_t::tile_hashes_t(const tile_hashes_t& other)
    : log_("tile hashes"), hashes_(other.hashes_), width_(other.width_), height_(other.height_) {}

tile_hashes_t& tile_hashes_t::operator=(const tile_hashes_t& other) {
  if (this != &other) {
    hashes_ = other.hashes_;
    width_ = other.width_;
    height_ = other.height_;
  }
  return *this;
}

void tile_hashes_t::swap(tile_hashes_t& other) noexcept {
  hashes_.swap(other.hashes_);
  std::swap(width_, other.width_);
  std::swap(height_, other.height_);
}

void tile_hashes_t::compute(const image_t& image) { hash_tiles(image, nullptr); }

void tile_hashes_t::update(const image_t& image, const tile_map_t& dirty) {
  // A negative image size wraps to a huge unsigned value, differs from the grid's and so reaches
  // hash_tiles, which clamps it to 0.
  const bool resized = static_cast<std::uint32_t>(image.width()) != width_ ||
                       static_cast<std::uint32_t>(image.height()) != height_ || hashes_.empty();
  if (resized) return hash_tiles(image, nullptr);
  // Tested after the resize case, so a full rehash ignores the map's size.
  if (dirty.width() != width_ || dirty.height() != height_) {
    log_.explode("dirty map of %ux%u for hashes of %ux%u", dirty.width(), dirty.height(), width_,
                 height_);
  }
  hash_tiles(image, &dirty);
}

void tile_hashes_t::hash_tiles(const image_t& image, const tile_map_t* dirty) {
  const auto width = static_cast<std::uint32_t>(std::max(image.width(), 0));
  const auto height = static_cast<std::uint32_t>(std::max(image.height(), 0));
  if (width != width_ || height != height_ || hashes_.empty()) {
    width_ = width;
    height_ = height;
    // Zeroed only on a new size or an empty grid; otherwise the hashes of tiles that are not dirty
    // must survive. A 100 x 50 image takes 7 x 4 = 28 entries.
    hashes_.assign(std::size_t{columns()} * rows(), 0);
  }
  hash_rows(image, dirty, 0, rows());
}

bool tile_hashes_t::update_rows(const image_t& image, const tile_map_t& dirty, std::uint32_t first,
                                std::uint32_t end) {
  // Refuses instead of resizing, since reallocating hashes_ would pull the storage from under
  // other threads' bands. Bands must not overlap: each writes its own entries without a lock.
  if (static_cast<std::uint32_t>(std::max(image.width(), 0)) != width_ ||
      static_cast<std::uint32_t>(std::max(image.height(), 0)) != height_ || hashes_.empty() ||
      dirty.width() != width_ || dirty.height() != height_) {
    return false;
  }
  hash_rows(image, &dirty, first, std::min(end, rows()));
  return true;
}

// Each tile's rows are gathered into one small buffer and hashed in one
// call: xxHash's streaming state fed row by row gives the same digest but
// costs a quarter more, its bookkeeping on every 64-byte row. A full tile's
// row is copied with a fixed size, which the compiler inlines.
void tile_hashes_t::hash_rows(const image_t& image, const tile_map_t* dirty, std::uint32_t first,
                              std::uint32_t end) {
  const std::uint8_t* bits = image.bits();
  // Without 4-byte pixels to read, the hashes stay as they are: zeros after a resize.
  if (bits == nullptr || image.pixel_bytes() != 4) return;
  const std::uint32_t cols = columns();
  const std::int64_t stride = image.stride();
  // On the stack, so concurrent bands each have their own.
  alignas(64) std::uint8_t tile[tile_size * 64];
  for (std::uint32_t r = first; r < end; ++r) {
    const std::uint8_t* flags = dirty != nullptr ? dirty->row(r) : nullptr;
    // r must be below rows(), or the subtraction wraps. At height 50 the fourth tile row has 50 -
    // 48 = 2 lines.
    const std::uint32_t lines = std::min(tile_size, height_ - r * tile_size);
    const std::uint8_t* top = image.pixel(0, static_cast<std::int32_t>(r * tile_size));
    for (std::uint32_t c = 0; c < cols; ++c) {
      if (flags != nullptr && flags[c] == 0) continue;
      // At width 100 the seventh column has 100 - 96 = 4 pixels, 16 bytes a row.
      const std::size_t bytes = std::size_t{std::min(tile_size, width_ - c * tile_size)} * 4;
      const std::uint8_t* from = top + std::size_t{c} * 64;
      std::uint32_t& hash = hashes_[std::size_t{r} * cols + c];
      if (lines == 1 || stride == static_cast<std::int64_t>(bytes)) {
        // The rows already lie end to end.
        hash = XXH32(from, bytes * lines, image_hash_seed);
      } else if (bytes == 64) {
        for (std::uint32_t i = 0; i < lines; ++i) std::memcpy(tile + i * 64, from + i * stride, 64);
        hash = XXH32(tile, 64 * lines, image_hash_seed);
      } else {
        for (std::uint32_t i = 0; i < lines; ++i) {
          // Rows are packed at their own length, not 64 apart, so no stale buffer bytes enter the
          // hash.
          std::memcpy(tile + i * bytes, from + i * stride, bytes);
        }
        hash = XXH32(tile, bytes * lines, image_hash_seed);
      }
    }
  }
}

void compare_hashes(tile_map_t& changed, const tile_hashes_t& reference,
                    const tile_hashes_t& current) {
  if (reference.width() != changed.width() || current.width() != changed.width() ||
      reference.height() != changed.height() || current.height() != changed.height() ||
      reference.empty() != current.empty()) {
    base::logger_t("tile hashes")
        .explode("hash grids of %u and %u pixels for a map of %u", reference.width(),
                 current.width(), changed.width());
  }
  changed.clear();
  // Both grids are empty here and hashes() would be null; the map stays clear.
  if (reference.empty()) return;
  const std::uint32_t* a = reference.hashes();
  const std::uint32_t* b = current.hashes();
  std::uint8_t* flags = changed.flags();
  for (std::size_t i = 0; i < changed.tile_count(); ++i) flags[i] = a[i] != b[i] ? 1 : 0;
}

}  // namespace imaging
