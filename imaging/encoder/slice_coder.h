#pragma once
// The two per-slice stages of a frame and its completion. Stage 1 converts
// a slice's tiles from the frame; stage 2 codes them: VP8 for lossy tiles,
// else each plane is sent (its changed blocks packed into the slice's
// streams) or referred to by the peer's store slot. Each slice touches only
// its own tiles, streams and VP8 encoders, so slices run on several workers.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/wire/deflate_stream.h"
#include "imaging/coding/tile_grid.h"
#include "imaging/encoder/deflate_effort.h"
#include "imaging/encoder/frame_plan.h"
#include "imaging/encoder/tile_cache.h"
#include "imaging/image/image.h"
#include "imaging/kernels/colour_kernels.h"
#include "imaging/vp8/vp8_codec.h"

namespace imaging {

// Luma stream into out(0), chroma stream into out(1); VP8 records go to out(2).
// The streams keep their history across frames.
struct slice_streams_t {
  explicit slice_streams_t(encoder_slice_t& slice) : luma(slice.out(0)), chroma(slice.out(1)) {}
  base::deflate_stream_t luma;
  base::deflate_stream_t chroma;
  deflate_effort_t luma_effort{luma};
  deflate_effort_t chroma_effort{chroma};
};

// One VP8 stream per tile position, made at first use.
class vp8_encoder_grid_t {
 public:
  vp8_encoder_grid_t(std::uint32_t width, std::uint32_t height)
      : columns_((width >> 6) + 1),
        rows_((height >> 6) + 1),
        encoders_(std::size_t{columns_} * rows_) {}
  std::uint32_t columns() const { return columns_; }
  std::uint32_t rows() const { return rows_; }
  // Null outside the grid.
  vp8_encoder_t* at(std::uint32_t column, std::uint32_t row, std::uint32_t quality);
  void set_quality(std::uint32_t quality);

 private:
  std::uint32_t columns_;
  std::uint32_t rows_;
  std::vector<std::unique_ptr<vp8_encoder_t>> encoders_;
};

struct frame_settings_t {
  image_quality_t quality;
  std::uint32_t vp8_quality = 15;
  bool all_lossy = false;
  bool grayscale = false;
  // Every plane is sent, into the slot the peer keeps it in, even where the
  // peer's store should hold it: a picture spoiled on the peer is repaired
  // only so.
  bool resend_planes = false;
};

struct block_counters_t {
  std::atomic<std::uint64_t> considered{0};
  std::atomic<std::uint64_t> luma_sent{0};
  std::atomic<std::uint64_t> chroma_sent{0};
};

// The change map's per-tile lossy flags, `columns` per row.
struct lossy_map_t {
  std::span<const std::uint8_t> flags;
  std::uint32_t columns = 0;
  bool at(std::uint32_t column, std::uint32_t row) const {
    const std::size_t i = std::size_t{row} * columns + column;
    return column < columns && i < flags.size() && flags[i] != 0;
  }
};

void convert_slice(encoder_slice_t& slice, const image_t& image, const lossy_map_t& lossy,
                   const frame_settings_t& settings, const colour_kernels_t& table);

struct plane_caches_t {
  tile_cache_t& luma;
  tile_cache_t& chroma;
};

// Ends with a sync flush of both streams; their figures then choose how
// each codes the next frame (see deflate_effort_t).
void code_slice(encoder_slice_t& slice, slice_streams_t& streams, plane_caches_t caches,
                const tile_state_grid_t& grid, vp8_encoder_grid_t& vp8, const lossy_map_t& lossy,
                const frame_settings_t& settings, block_counters_t& counters);

struct encoder_statistics_t {
  float luma_saved = 0;
  float chroma_saved = 0;
  float luma_cache_fill = 0;
  float chroma_cache_fill = 0;
  std::int32_t frames_per_second = 0;
};

// Stores every coded tile's state in the grid, commits both caches and
// updates the statistics.
void finish_frame(std::span<encoder_slice_t* const> slices, tile_state_grid_t& grid,
                  plane_caches_t caches, const block_counters_t& counters,
                  encoder_statistics_t& statistics);

}  // namespace imaging
