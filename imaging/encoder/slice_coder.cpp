/*
 * Converts a slice's tiles, codes them, and closes the frame once its slices are coded. Conversion
 * leaves planes and keys in each tile; coding compares those keys with the grid and the caches to
 * choose between sending blocks and naming a slot. While slices are coded the grid is only read,
 * and new cache entries are only reserved. finish_frame writes the grid and commits the caches, so
 * it must run after every slice of the frame has been coded and before the next frame is.
 */
#include "imaging/encoder/slice_coder.h"

#include "imaging/encoder/tile_codec.h"
#include "imaging/kernels/colour_kernel_table.h"

namespace imaging {

vp8_encoder_t* vp8_encoder_grid_t::at(std::uint32_t column, std::uint32_t row,
                                      std::uint32_t quality) {
  if (column >= columns_ || row >= rows_) return nullptr;
  std::unique_ptr<vp8_encoder_t>& encoder = encoders_[std::size_t{row} * columns_ + column];
  // The quality given here counts only when the encoder is made; an existing one changes through
  // set_quality.
  if (!encoder) encoder = std::make_unique<vp8_encoder_t>(quality);
  return encoder.get();
}

void vp8_encoder_grid_t::set_quality(std::uint32_t quality) {
  for (auto& encoder : encoders_) {
    if (encoder) encoder->set_quality(quality);
  }
}

void convert_slice(encoder_slice_t& slice, const image_t& image, const lossy_map_t& lossy,
                   const frame_settings_t& settings, const colour_kernels_t& table) {
  slice.set_quality(settings.quality);
  image_quality_t vp8_input;
  // Lossy tiles are converted at this fixed level whatever the picture's quality, and get no keys,
  // since VP8 tiles bypass the plane caches.
  vp8_input.set_level(9, subsampling_420);
  for (std::uint32_t i = 0; i < slice.count(); ++i) {
    coded_tile_t& tile = slice.record(i);
    if (lossy.at(tile.column, tile.row)) {
      convert_tile(tile, vp8_input, image, table);
      continue;
    }
    convert_tile(tile, settings.quality, image, table);
    if (!tile.luma) continue;  // a format without kernels
    // Neutral chroma goes in before the keys are computed, so that the keys describe the planes
    // really sent and grey tiles share one chroma plane.
    if (settings.grayscale) fill_neutral_chroma(tile);
    compute_keys(tile);
  }
  end_simd();
}

void code_slice(encoder_slice_t& slice, slice_streams_t& streams, plane_caches_t caches,
                const tile_state_grid_t& grid, vp8_encoder_grid_t& vp8, const lossy_map_t& lossy,
                const frame_settings_t& settings, block_counters_t& counters) {
  for (std::uint32_t i = 0; i < slice.count(); ++i) {
    coded_tile_t& tile = slice.record(i);
    // Flags are only added below, so those of an earlier coding must go first.
    tile.flags = 0;
    if (!tile.luma) continue;
    // A tile of 64 x 64 pixels has 16 blocks, one per mask bit. VP8 tiles count as considered and
    // as fully sent.
    counters.considered += 16;
    if (lossy.at(tile.column, tile.row)) {
      vp8_encoder_t* encoder = vp8.at(tile.column, tile.row, settings.vp8_quality);
      if (encoder != nullptr) {
        tile.flags = tile_flag_vp8;
        encode_tile_vp8(tile, *encoder, slice.out(2), settings.all_lossy);
        counters.luma_sent += 16;
        counters.chroma_sent += 16;
        continue;
      }
    }
    const bool known = tile.column < grid.columns() && tile.row < grid.rows();
    // Index 0 is only a filler for a tile outside the grid; the test of `known` below stops before
    // it is used.
    const std::size_t at = known ? grid.index(tile.column, tile.row) : 0;
    // Without the peer holding the last planes, every block not kept is sent.
    if (!known || !grid.changed(at) || !caches.luma.contains(grid.first(at)) ||
        !caches.chroma.contains(grid.second(at))) {
      // With keep 0x0003 and change 0x0010 the change mask becomes 0xFFFC: all blocks but the two
      // kept.
      tile.set_masks(tile.keep_mask(),
                     static_cast<std::uint16_t>(tile.change_mask() | ~tile.keep_mask()));
    }
    const std::uint32_t sent = static_cast<std::uint32_t>(__builtin_popcount(tile.sent_mask()));
    // Sent (packed into the stream, kept by the peer in the slot) or taken from the slot.
    const auto code_plane = [&](tile_cache_t& cache, std::uint64_t key, std::uint32_t& slot,
                                std::atomic<std::uint64_t>& blocks, auto pack,
                                base::deflate_stream_t& stream, std::uint32_t held_flag) {
      // A key first reserved in this frame still answers `send`, so equal new planes are each
      // sent, into the same slot. No tile then depends on another slice's data of the same frame.
      const cache_lookup_t lookup = cache.lookup_or_reserve(key);
      slot = lookup.slot;
      if (!lookup.send && !settings.resend_planes) {
        tile.flags |= held_flag;
        return;
      }
      blocks += sent;
      pack(tile, stream);
    };
    code_plane(caches.luma, tile.luma_key, tile.luma_slot, counters.luma_sent, pack_luma,
               streams.luma, tile_flag_luma_slot);
    code_plane(caches.chroma, tile.chroma_key, tile.chroma_slot, counters.chroma_sent, pack_chroma,
               streams.chroma, tile_flag_chroma_slot);
    streams.luma_effort.after_write();
    streams.chroma_effort.after_write();
  }
  streams.luma.flush();
  streams.chroma.flush();
  streams.luma_effort.after_frame();
  streams.chroma_effort.after_frame();
}

namespace {

float percent_saved(std::uint64_t sent, std::uint64_t considered) {
  // Whole tenths of a percent: 1 block sent of 48 gives 1000 / 48 = 20, so 2.0 is taken off and
  // 98.0 saved. `considered` must not be 0.
  return 100.0f - static_cast<float>(sent * 1000 / considered) / 10.0f;
}

}  // namespace

void finish_frame(std::span<encoder_slice_t* const> slices, tile_state_grid_t& grid,
                  plane_caches_t caches, const block_counters_t& counters,
                  encoder_statistics_t& statistics) {
  for (encoder_slice_t* slice : slices) {
    for (std::uint32_t i = 0; i < slice->count(); ++i) {
      const coded_tile_t& tile = slice->record(i);
      grid.set(tile_state_t{tile.vp8(), tile.column, tile.row, tile.luma_key, tile.chroma_key,
                            tile.luma_slot, tile.chroma_slot});
    }
  }
  caches.luma.commit();
  caches.chroma.commit();
  const std::uint64_t considered = counters.considered;
  // The counters are not reset here, so the savings cover all they have gathered. While nothing
  // has been considered, the old figures stay and no division by zero occurs.
  if (considered != 0) {
    statistics.luma_saved = percent_saved(counters.luma_sent, considered);
    statistics.chroma_saved = percent_saved(counters.chroma_sent, considered);
    statistics.luma_cache_fill = static_cast<float>(caches.luma.committed_count()) /
                                 static_cast<float>(caches.luma.capacity()) * 100.0f;
    statistics.chroma_cache_fill = static_cast<float>(caches.chroma.committed_count()) /
                                   static_cast<float>(caches.chroma.capacity()) * 100.0f;
  }
}

}  // namespace imaging
