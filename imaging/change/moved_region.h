#pragma once
// Finds how the screen content moved between two frames (a scroll, a dragged
// window): a 64 x 64 block around a changed tile of the previous frame is
// hashed and looked for, exactly once, in a few areas of the current frame
// with a two-dimensional rolling hash. A found block is then followed from
// frame to frame for as long as it keeps moving within 250 ms.

#include <cstdint>
#include <vector>

#include "base/strings/geometry.h"
#include "base/time/clock.h"
#include "imaging/change/captured_frame.h"
#include "imaging/tiles/tile_map.h"

namespace imaging {

// Polynomial hash of 64 words with base 37 (Horner form, modulo 2^32), and
// what rolling one word off costs: -(37^64) mod 2^32.
inline constexpr std::uint32_t block_hash_base = 37;
inline constexpr std::uint32_t block_hash_leave = 1143732479u;
inline constexpr std::int32_t search_block = 64;

struct motion_statistics_t {
  std::uint32_t hint_hits = 0;
  std::uint32_t tracking_losses = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const motion_statistics_t&) const = default;
};
static_assert(sizeof(motion_statistics_t) == 16);

// The block hash of the 64 x 64 block with top-left (x, y) of a 4-byte image,
// computed directly (the reference the area search must agree with).
std::uint32_t block_hash_at(const image_t& image, std::int32_t x, std::int32_t y);

class block_search_t {
 public:
  // Hashes the block centred on `centre` when it lies wholly (with a pixel to
  // spare on the right and bottom) inside the image.
  bool hash_block(const image_t& image, base::point_t centre);
  // True when exactly one block lying wholly in the area has the hash.
  bool search_area(const image_t& image, base::rect_t area, std::uint32_t target,
                   base::point_t& centre);
  // Looks for the followed block around its position moved by `offset`.
  bool track(const image_t& image, base::point_t& motion, base::point_t offset);

  base::point_t position() const { return position_; }
  std::uint32_t block_hash() const { return block_hash_; }

 private:
  std::vector<std::uint32_t> row_hashes_;
  std::uint32_t block_hash_ = 0;
  base::point_t position_;
};

class moved_region_detector_t {
 public:
  moved_region_detector_t();
  virtual ~moved_region_detector_t() = default;

  virtual motion_statistics_t statistics() const;
  virtual void reset_hint() { hint_ = {}; }
  // Content at p in the previous frame is at p + motion in `current`;
  // (0, 0) when no motion is found. `changed` is the frame's changed tiles.
  virtual base::point_t detect(const frame_ref_t& previous, const image_t& current,
                               const tile_map_t& changed);

  bool tracking() const { return tracking_; }
  // Test seam: how long a block is followed without new motion.
  void set_tracking_window(std::int64_t microseconds) { tracking_window_ = microseconds; }

 private:
  base::point_t find_motion(const image_t& previous, const image_t& current,
                            const tile_map_t& changed);

  bool tracking_ = false;
  block_search_t search_;
  base::stopwatch_t since_motion_;
  std::int64_t tracking_window_ = 250000;
  std::uint32_t tracking_losses_ = 0;
  std::uint32_t hint_hits_ = 0;
  base::point_t hint_;
  std::vector<base::point_t> candidates_;
};

}  // namespace imaging
