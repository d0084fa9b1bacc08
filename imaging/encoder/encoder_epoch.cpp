#include "imaging/encoder/encoder_epoch.h"

#include <algorithm>

#include "base/logging/logger.h"
#include "imaging/image/pixel_format.h"

namespace imaging {

namespace {

std::uint32_t whole_tiles(std::int32_t pixels) {
  return pixels <= 0 ? 0 : static_cast<std::uint32_t>((std::int64_t{pixels} + 63) / 64);
}

}  // namespace

std::uint32_t encoder_slice_count(std::uint32_t physical_processors) {
  return std::clamp<std::uint32_t>(physical_processors, 1, 8);
}

encoder_epoch_t::encoder_epoch_t(std::uint32_t slice_count)
    : slice_count_(std::max<std::uint32_t>(1, slice_count)) {
  renew_caches();
}

void encoder_epoch_t::renew_caches() {
  // Every slot may be reserved within one frame: no plane is ever sent into
  // a slot that another key of the same frame holds.
  luma_cache_ = std::make_unique<tile_cache_t>(cache_slots, cache_slots);
  chroma_cache_ = std::make_unique<tile_cache_t>(cache_slots, cache_slots);
}

std::uint32_t encoder_epoch_t::tile_columns() const {
  return geometry_ ? whole_tiles(geometry_->width) : 0;
}

std::uint32_t encoder_epoch_t::tile_rows() const {
  return geometry_ ? whole_tiles(geometry_->height) : 0;
}

bool encoder_epoch_t::reconfigure(const picture_geometry_t& geometry, bool forced,
                                  bool same_capture, const image_quality_t& quality,
                                  bool subsampling_changed) {
  if (!forced && geometry_ && *geometry_ == geometry && same_capture && !subsampling_changed) {
    return false;
  }
  base::logger_t log("encoder");
  log.info("%ix%i (%s)", geometry.width, geometry.height, pixel_format_name(geometry.format));
  const auto width = static_cast<std::uint32_t>(std::max(0, geometry.width));
  const auto height = static_cast<std::uint32_t>(std::max(0, geometry.height));
  map_ = std::make_unique<tile_change_map_t>(width, height);
  grid_ = std::make_unique<tile_state_grid_t>(width, height);
  vp8_ = std::make_unique<vp8_encoder_grid_t>(width, height);
  geometry_ = geometry;
  if (subsampling_changed) {
    log.info("subsampling now %s", quality.subsampling() == subsampling_444 ? "444" : "420");
    renew_caches();
  }
  const std::uint32_t count = slices_for_picture(tile_columns(), tile_rows(), slice_count_);
  const std::uint32_t capacity = slice_capacity(tile_columns(), tile_rows(), count, slice_count_);
  streams_.clear();  // they write into the slices' buffers
  slices_.clear();
  slice_pointers_.clear();
  for (std::uint32_t i = 0; i < count; ++i) {
    auto slice = std::make_unique<encoder_slice_t>(capacity);
    slice->set_quality(quality);
    slice->apply_quality();
    slice->index = static_cast<std::uint8_t>(i);
    streams_.push_back(std::make_unique<slice_streams_t>(*slice));
    slice_pointers_.push_back(slice.get());
    slices_.push_back(std::move(slice));
  }
  return true;
}

void encoder_epoch_t::apply_frame_settings(bool deflate_level_changed, std::uint32_t deflate_level,
                                           bool vp8_quality_changed, std::uint32_t vp8_quality) {
  if (deflate_level_changed) {
    // zlib refuses levels past 9; the stream logs it and keeps its level.
    const int level = static_cast<int>(std::min<std::uint32_t>(deflate_level, 1000));
    for (auto& streams : streams_) {
      streams->luma.set_level(level);
      streams->chroma.set_level(level);
    }
  }
  if (vp8_quality_changed && vp8_) vp8_->set_quality(vp8_quality);
}

}  // namespace imaging
