#pragma once
// What the encoder renews when the picture's geometry, the capture or the
// subsampling changes: the tile state grid, the VP8 streams, the slices and
// their deflate streams (a fresh history), and on a new subsampling or a
// reset the plane caches too. Caches outlive geometry changes.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "imaging/encoder/slice_coder.h"
#include "imaging/tiles/tile_change_map.h"

namespace imaging {

struct picture_geometry_t {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t format = 0;
  std::int32_t stride = 0;
  friend bool operator==(const picture_geometry_t&, const picture_geometry_t&) = default;
};

// Physical processors, at least 1 and at most 8.
std::uint32_t encoder_slice_count(std::uint32_t physical_processors);

class encoder_epoch_t {
 public:
  static constexpr std::uint32_t cache_slots = 65536;

  explicit encoder_epoch_t(std::uint32_t slice_count);

  // Rebuilds unless the geometry is stored and equal, the capture is the
  // configured one, the subsampling did not change and nothing forces it.
  bool reconfigure(const picture_geometry_t& geometry, bool forced, bool same_capture,
                   const image_quality_t& quality, bool subsampling_changed);
  void renew_caches();
  // A changed deflate level goes to every slice stream, a changed VP8
  // quality to every running VP8 stream.
  void apply_frame_settings(bool deflate_level_changed, std::uint32_t deflate_level,
                            bool vp8_quality_changed, std::uint32_t vp8_quality);

  const std::optional<picture_geometry_t>& geometry() const { return geometry_; }
  // The slices an ordinary frame is dealt to (one per worker); a large
  // picture has more (`slices_for_picture`), which a frame of many changed
  // tiles fills.
  std::uint32_t slice_count() const { return slice_count_; }
  // The change map's tile grid: whole tiles covering the picture.
  std::uint32_t tile_columns() const;
  std::uint32_t tile_rows() const;
  tile_change_map_t& change_map() { return *map_; }
  tile_state_grid_t& state_grid() { return *grid_; }
  vp8_encoder_grid_t& vp8_grid() { return *vp8_; }
  std::vector<encoder_slice_t*>& slices() { return slice_pointers_; }
  slice_streams_t& streams(std::uint32_t i) { return *streams_[i]; }
  plane_caches_t caches() { return {*luma_cache_, *chroma_cache_}; }

 private:
  std::uint32_t slice_count_;
  std::optional<picture_geometry_t> geometry_;
  std::unique_ptr<tile_change_map_t> map_;
  std::unique_ptr<tile_state_grid_t> grid_;
  std::unique_ptr<vp8_encoder_grid_t> vp8_;
  std::vector<std::unique_ptr<encoder_slice_t>> slices_;
  std::vector<std::unique_ptr<slice_streams_t>> streams_;
  std::vector<encoder_slice_t*> slice_pointers_;
  std::unique_ptr<tile_cache_t> luma_cache_;
  std::unique_ptr<tile_cache_t> chroma_cache_;
};

}  // namespace imaging
