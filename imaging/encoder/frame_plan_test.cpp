#include "imaging/encoder/frame_plan.h"

#include <gtest/gtest.h>

#include <memory>

#include "imaging/coding/tile_grid.h"
#include "imaging/tiles/tile_change_map.h"

namespace imaging {
namespace {

TEST(FramePlan, FullHdSizes) {
  const std::uint32_t columns = (1920 + 63) / 64;
  const std::uint32_t rows = (1080 + 63) / 64;
  EXPECT_EQ(columns, 30u);
  EXPECT_EQ(rows, 17u);
  const tile_state_grid_t grid(1920, 1080);
  EXPECT_EQ(grid.columns(), 31u);
  EXPECT_EQ(grid.rows(), 17u);
  EXPECT_EQ(slice_capacity(columns, rows, 8, 8), 64u);
  EXPECT_EQ(slice_capacity(columns, rows, 1, 1), 511u);
}

TEST(FramePlan, LargePicturesGetMoreSlicesThanWorkers) {
  const struct {
    std::uint32_t columns, rows, working, slices;
  } cases[] = {
      {10, 7, 8, 8},      // 640x400: the workers' count
      {30, 17, 8, 11},    // 1920x1080
      {60, 34, 8, 43},    // 3840x2160
      {30, 17, 1, 11},    // one worker
      {60, 34, 64, 64},   // more workers than needed
      {400, 400, 8, 255}  // a byte's worth at most
  };
  for (const auto& c : cases) {
    EXPECT_EQ(slices_for_picture(c.columns, c.rows, c.working), c.slices)
        << c.columns << "x" << c.rows << " for " << c.working;
  }
}

struct slices_t {
  explicit slices_t(std::uint32_t count, std::uint32_t capacity) {
    for (std::uint32_t i = 0; i < count; ++i) {
      owned.push_back(std::make_unique<encoder_slice_t>(capacity));
      pointers.push_back(owned.back().get());
    }
  }
  std::vector<std::unique_ptr<encoder_slice_t>> owned;
  std::vector<encoder_slice_t*> pointers;
};

TEST(FramePlan, TilesAreDealtInQuotas) {
  struct case_t {
    std::uint32_t tiles;
    std::vector<std::uint32_t> per_slice;
  };
  const std::vector<case_t> cases = {{10, {2, 2, 2, 2, 2}},
                                     {17, {3, 3, 3, 3, 3, 2}},
                                     {0, {}},
                                     {1, {1}},
                                     {8, {1, 1, 1, 1, 1, 1, 1, 1}},
                                     {384, {48, 48, 48, 48, 48, 48, 48, 48}},
                                     // Past 48 a tile the slices beyond the workers' take the rest.
                                     {385, {48, 48, 48, 48, 48, 48, 48, 48, 1}},
                                     {510, {48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 30}}};
  // 1920x1080: 8 workers, 11 slices.
  const std::uint32_t count = slices_for_picture(30, 17, 8);
  ASSERT_EQ(count, 11u);
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.tiles);
    std::vector<std::uint32_t> masks(30 * 17, 0);
    std::vector<std::uint8_t> force(30 * 17, 0);
    // Spread over the map, every third tile.
    for (std::uint32_t i = 0; i < c.tiles; ++i)
      masks[(i * 3) % masks.size() + (i * 3) / masks.size()] = 0x00010000;
    slices_t slices(count, slice_capacity(30, 17, count, 8));
    const std::uint32_t used = distribute_tiles(masks, force, 30, 17, slices.pointers, 8);
    EXPECT_EQ(used, c.per_slice.size());
    std::uint32_t previous = 0;
    bool first = true;
    for (std::uint32_t s = 0; s < count; ++s) {
      const std::uint32_t want = s < c.per_slice.size() ? c.per_slice[s] : 0;
      ASSERT_EQ(slices.owned[s]->count(), want) << s;
      for (std::uint32_t t = 0; t < want; ++t) {
        const coded_tile_t& tile = slices.owned[s]->record(t);
        const std::uint32_t k = tile.row * 30u + tile.column;
        EXPECT_TRUE(first || k > previous);  // raster order, contiguous runs
        first = false;
        previous = k;
        EXPECT_EQ(tile.change_mask(), 1);
      }
    }
  }
}

TEST(FramePlan, ForcedTileIsSentWholeOnce) {
  std::vector<std::uint32_t> masks(4, 0);
  std::vector<std::uint8_t> force = {0, 1, 0, 0};
  masks[3] = 0x00020001;
  slices_t slices(2, 3);
  EXPECT_EQ(distribute_tiles(masks, force, 2, 2, slices.pointers, 2), 2u);
  const coded_tile_t& forced = slices.owned[0]->record(0);
  EXPECT_EQ(forced.column, 1);
  EXPECT_EQ(forced.keep_mask(), 0);
  EXPECT_EQ(forced.change_mask(), 0xFFFF);
  EXPECT_EQ(force[1], 0);
  EXPECT_EQ(slices.owned[1]->record(0).keep_mask(), 1);
  EXPECT_EQ(distribute_tiles(masks, force, 2, 2, slices.pointers, 2), 1u);
}

struct lossy_fixture_t {
  explicit lossy_fixture_t(std::size_t n)
      : masks(n, 0), rates(n, 0), lossy(n, 0), force(n, 0), still(n, 0), sent(n, 0) {}
  void step(std::uint64_t now, bool all = false, std::uint32_t subsampling = subsampling_420) {
    adapt_lossy_tiles({masks, rates, lossy, force, still, &last_moved, sent}, now, all,
                      subsampling);
  }
  std::vector<std::uint32_t> masks;
  std::vector<double> rates;
  std::vector<std::uint8_t> lossy;
  std::vector<std::uint8_t> force;
  std::vector<std::uint64_t> still;
  std::uint64_t last_moved = 0;
  std::vector<std::uint64_t> sent;
};

TEST(FramePlan, LossySwitchTimes) {
  lossy_fixture_t tiles(2);
  tiles.rates[0] = 25;
  tiles.masks[1] = 0x00010001;  // a moved block at t = 10000
  tiles.step(10000);
  tiles.masks[1] = 0;
  EXPECT_EQ(tiles.lossy[0], 0);
  tiles.step(11250);  // within the hold-off
  EXPECT_EQ(tiles.lossy[0], 0);
  tiles.step(11251);
  EXPECT_EQ(tiles.lossy[0], 1);
  tiles.rates[0] = 4;
  tiles.step(12000);  // first seen slow
  EXPECT_EQ(tiles.still[0], 12000u);
  tiles.rates[0] = 30;  // whatever the rate does meanwhile
  tiles.step(13000);
  EXPECT_EQ(tiles.lossy[0], 1);
  tiles.step(13001);
  EXPECT_EQ(tiles.lossy[0], 0);
  EXPECT_EQ(tiles.force[0], 1);
  EXPECT_EQ(tiles.still[0], 0u);
  // A moved block in a lossy tile ends its VP8 coding at once.
  tiles.lossy[1] = 1;
  tiles.masks[1] = 0x00000001;
  tiles.step(14000);
  EXPECT_EQ(tiles.lossy[1], 0);
  EXPECT_EQ(tiles.last_moved, 14000u);
}

// Whatever the rates still say, a tile the peer last saw in VP8 is sent
// whole in planes once it has not changed for the refinement delay; a tile
// that never went out in VP8 is sharp already.
TEST(FramePlan, TilesLeftInVp8AreSentSharpOnceStill) {
  struct case_t {
    const char* what;
    bool sent_at_1000;  // the frame at 1000 ms coded it in VP8
    std::uint8_t lossy;
    std::uint32_t mask_at_1200;  // its mask in the frame at 1200 ms
    std::uint64_t sent;          // when the peer's picture of it came from VP8
    double rate = 30;
  };
  const case_t cases[] = {
      {"coded in VP8 again", true, 1, 0x00010000, 1200},
      {"unchanged since", true, 1, 0, 1000},
      {"lossy, never sent", false, 1, 0, 0},
      {"a moved block ends VP8, VP8 blocks remain", true, 1, 0x00000001, 1000},
      {"sent whole in planes, slower now", true, 0, whole_tile_mask, 0, 10},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    lossy_fixture_t tiles(1);
    tiles.rates[0] = c.rate;
    tiles.lossy[0] = 1;
    if (c.sent_at_1000) {
      tiles.masks[0] = 0x00010000;
      tiles.step(1000);
    }
    tiles.lossy[0] = c.lossy;
    tiles.masks[0] = c.mask_at_1200;
    tiles.step(1200);
    EXPECT_EQ(tiles.sent[0], c.sent);
    const std::uint64_t due = c.sent == 0 ? 0 : c.sent + lossy_refine_ms;
    EXPECT_EQ(refinement_due_ms(tiles.sent), due);
    tiles.masks[0] = 0;
    if (due == 0) {
      tiles.step(10000);
      EXPECT_EQ(tiles.force[0], 0);
      continue;
    }
    tiles.step(due - 1);
    EXPECT_EQ(tiles.force[0], 0);
    tiles.step(due);
    EXPECT_EQ(tiles.force[0], 1);
    EXPECT_EQ(tiles.lossy[0], 0);
    EXPECT_EQ(refinement_due_ms(tiles.sent), 0u);
  }
  // The earliest of several tiles is due first; all lossy never sharpens.
  lossy_fixture_t tiles(3);
  tiles.sent = {0, 5000, 4000};
  EXPECT_EQ(refinement_due_ms(tiles.sent), 4000 + lossy_refine_ms);
  tiles.step(9000, true);
  EXPECT_EQ(tiles.force, (std::vector<std::uint8_t>{0, 0, 0}));
}

TEST(FramePlan, AllLossyOnlyAtFourTwoZero) {
  lossy_fixture_t tiles(3);
  tiles.rates = {50, 50, 50};
  tiles.step(100000, true, subsampling_444);
  tiles.step(200000, false, subsampling_444);
  EXPECT_EQ(tiles.lossy, (std::vector<std::uint8_t>{0, 0, 0}));
  tiles.step(300000, true, subsampling_420);
  EXPECT_EQ(tiles.lossy, (std::vector<std::uint8_t>{1, 1, 1}));
}

}  // namespace
}  // namespace imaging
