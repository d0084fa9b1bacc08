/*
 * Runs pictures of two tiles through conversion, coding and completion, then checks flags, masks,
 * slots, counters and stream bytes. One fixture keeps the grid, caches and streams from frame to
 * frame, so a second frame of the same picture shows what is no longer sent. Noise from a fixed
 * seed keeps the tiles different, unless a test asks for equal ones.
 */
#include "imaging/encoder/slice_coder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "base/wire/inflate_stream.h"
#include "imaging/encoder/tile_codec.h"
#include "imaging/kernels/colour_kernel_table.h"

namespace imaging {
namespace {

// 128 x 64: two tiles; `same` makes the right tile a copy of the left.
image_t two_tiles(bool same, std::uint32_t seed) {
  image_t image(128, 64, format_bgrx);
  std::mt19937 engine(seed);
  for (std::int32_t y = 0; y < 64; ++y) {
    std::uint8_t* row = image.pixel(0, y);
    // A row is 128 pixels of 4 bytes, 512 in all; its first 256 bytes belong to the left tile.
    for (std::int32_t i = 0; i < 512; ++i) row[i] = static_cast<std::uint8_t>(engine());
    if (same) std::memcpy(row + 256, row, 256);
  }
  return image;
}

struct coder_fixture_t {
  coder_fixture_t() : slice(4), streams(slice), grid(128, 64), vp8(128, 64), luma(16), chroma(16) {
    settings.quality.set_level(7, subsampling_420);
  }
  void frame(const image_t& image, std::uint16_t change) {
    slice.reset();
    // The change mask sits in the high 16 bits and keep in the low ones: 0x0001 becomes
    // 0x00010000, one changed block and none kept.
    slice.push(0, 0, static_cast<std::int32_t>(std::uint32_t{change} << 16));
    slice.push(1, 0, static_cast<std::int32_t>(std::uint32_t{change} << 16));
    const lossy_map_t map{lossy, 2};
    convert_slice(slice, image, map, settings, colour_kernel_table());
    code_slice(slice, streams, {luma, chroma}, grid, vp8, map, settings, counters);
    encoder_slice_t* slices[] = {&slice};
    finish_frame(slices, grid, {luma, chroma}, counters, statistics);
  }
  // Declared before `streams`, whose constructor binds to this slice's output buffers; members are
  // built in declaration order.
  encoder_slice_t slice;
  slice_streams_t streams;
  tile_state_grid_t grid;
  vp8_encoder_grid_t vp8;
  tile_cache_t luma;
  tile_cache_t chroma;
  frame_settings_t settings;
  block_counters_t counters;
  encoder_statistics_t statistics;
  std::vector<std::uint8_t> lossy = {0, 0};
};

TEST(SliceCoder, HeldPlanesAreReferredToBySlot) {
  coder_fixture_t coder;
  const image_t image = two_tiles(false, 1);
  coder.frame(image, 0x0001);
  // Nothing is held yet: each tile goes whole.
  for (std::uint32_t i = 0; i < 2; ++i) {
    const coded_tile_t& tile = coder.slice.record(i);
    EXPECT_EQ(tile.flags, 0u);
    EXPECT_EQ(tile.sent_mask(), 0xFFFF);
    EXPECT_EQ(tile.luma_slot, i);
    EXPECT_EQ(tile.chroma_slot, i);
  }
  EXPECT_EQ(coder.counters.luma_sent, 32u);

  // The peer's side: the luma stream gives back the planes.
  base::inflate_stream_t reader(coder.slice.out(0));
  // Both tiles share one deflate stream, so they must be unpacked in the order they were coded.
  for (std::uint32_t i = 0; i < 2; ++i) {
    coded_tile_t copy;
    copy.assign_quality(coder.settings.quality);
    copy.set_masks(0, 0xFFFF);
    unpack_luma(copy, reader);
    EXPECT_EQ(copy.luma->bytes, coder.slice.record(i).luma->bytes);
  }

  // Emptied so that the size checked below counts only the second frame's bytes.
  coder.slice.out(0).clear();
  coder.frame(image, 0x0001);
  for (std::uint32_t i = 0; i < 2; ++i) {
    const coded_tile_t& tile = coder.slice.record(i);
    EXPECT_EQ(tile.flags, tile_flag_luma_slot | tile_flag_chroma_slot);
    EXPECT_EQ(tile.sent_mask(), 0x0001);  // the peer holds the rest
    EXPECT_EQ(tile.luma_slot, i);
  }
  EXPECT_EQ(coder.slice.out(0).size(), 0u);
  // Still the first frame's 2 x 16 blocks, as a held plane adds nothing, while `considered` grows
  // by 32 with each frame. Saved: 32 x 1000 / 64 = 500, so 100 - 50.0. The luma cache holds 2 of
  // 16 entries, 12.5 percent.
  EXPECT_EQ(coder.counters.luma_sent, 32u);
  EXPECT_EQ(coder.counters.considered, 64u);
  EXPECT_FLOAT_EQ(coder.statistics.luma_saved, 50.0f);
  EXPECT_FLOAT_EQ(coder.statistics.luma_cache_fill, 12.5f);
}

// The second tile finds its key reserved but not yet committed, so it is sent as well; the commit
// then counts a single entry.
TEST(SliceCoder, EqualNewPlanesShareOneSlot) {
  coder_fixture_t coder;
  coder.frame(two_tiles(true, 2), 0xFFFF);
  const coded_tile_t& left = coder.slice.record(0);
  const coded_tile_t& right = coder.slice.record(1);
  EXPECT_EQ(left.luma_key, right.luma_key);
  EXPECT_EQ(left.flags, 0u);
  EXPECT_EQ(right.flags, 0u);  // both sent, the same slot
  EXPECT_EQ(left.luma_slot, right.luma_slot);
  EXPECT_EQ(coder.luma.committed_count(), 1u);
}

TEST(SliceCoder, LossyTilesGoToVp8) {
  coder_fixture_t coder;
  coder.lossy = {0, 1};
  coder.frame(two_tiles(false, 3), 0xFFFF);
  EXPECT_EQ(coder.slice.record(0).flags, 0u);
  EXPECT_EQ(coder.slice.record(1).flags, tile_flag_vp8);
  EXPECT_GT(coder.slice.out(2).size(), 4u);
  EXPECT_TRUE(coder.grid.changed(coder.grid.index(0, 0)));
  // After VP8 the grid reports no plane state for the tile, which makes its next plane coding send
  // every block not kept.
  EXPECT_FALSE(coder.grid.changed(coder.grid.index(1, 0)));
  // Only the left tile's luma plane entered the cache.
  EXPECT_EQ(coder.luma.committed_count(), 1u);
}

TEST(SliceCoder, GrayscaleSendsNeutralChroma) {
  coder_fixture_t coder;
  coder.settings.grayscale = true;
  coder.frame(two_tiles(false, 4), 0xFFFF);
  const coded_tile_t& tile = coder.slice.record(0);
  const std::uint8_t mid = static_cast<std::uint8_t>(coder.settings.quality.chroma_midpoint());
  for (int p = 0; p < 2; ++p) {
    // At 4:2:0 each of the two chroma planes has 32 x 32 = 1024 samples per tile.
    for (std::uint32_t i = 0; i < 1024; ++i) ASSERT_EQ(tile.chroma->plane_data(p)[i], mid);
  }
  // The tiles differ in colour, yet their chroma keys agree because the neutral fill comes before
  // the keys.
  EXPECT_EQ(coder.slice.record(0).chroma_key, coder.slice.record(1).chroma_key);
}

}  // namespace
}  // namespace imaging
