/*
 * Checks the tile map's sizes, rectangle marking and merging, then the activity grid that is fed
 * from such maps. The expected numbers follow from 16-pixel tiles and 64-pixel blocks on small
 * maps and on a 1920 x 1080 frame, whose last block row is partial.
 */
#include "imaging/tiles/tile_map.h"

#include <gtest/gtest.h>

#include <vector>

#include "imaging/tiles/tile_activity.h"

namespace imaging {
namespace {

// Lists set tiles as (column, row) pairs in row-major order. The expected lists are built in the
// same order, so the vectors can be compared directly.
std::vector<std::pair<std::uint32_t, std::uint32_t>> set_tiles(const tile_map_t& map) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (std::uint32_t r = 0; r < map.rows(); ++r) {
    for (std::uint32_t c = 0; c < map.columns(); ++c) {
      if (map.is_set(c, r)) out.emplace_back(c, r);
    }
  }
  return out;
}

TEST(TileMap, SizeCountsPartialTiles) {
  // 40 pixels are two full tiles and a partial third; 17 pixels are one full tile and one more for
  // the last pixel.
  const tile_map_t map(40, 17);
  EXPECT_EQ(map.columns(), 3u);
  EXPECT_EQ(map.rows(), 2u);
  EXPECT_FALSE(map.any());
}

TEST(TileMap, MarkRectWidensAndSnapsToBlocks) {
  struct case_t {
    base::rect_t rect;
    std::uint32_t c0, c1, r0, r1;  // expected set columns and rows, end exclusive
  };
  // In the second case the 2-pixel margin takes the left edge from 64 to 62, into the block
  // before, and 65 + 65 = 130 ends at tile 8. In the fourth, right edge 1920 gives end tile 124,
  // which is cut to the map's 120 columns.
  const case_t cases[] = {
      {{70, 10, 75, 12}, 4, 8, 0, 4},
      {{64, 64, 65, 65}, 0, 8, 0, 8},
      {{0, 0, 1, 1}, 0, 4, 0, 4},
      {{1900, 1070, 1920, 1080}, 116, 120, 64, 68},    // clamped at the map's edge
      {{-500, -500, 10, 10}, 0, 4, 0, 4},              // outside on the left and top
      {{1910, 100, 2147483647, 120}, 116, 120, 4, 8},  // no overflow at the far edge
  };
  for (const case_t& c : cases) {
    tile_map_t map(1920, 1080);
    map.mark_rect(c.rect);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;
    for (std::uint32_t r = c.r0; r < c.r1; ++r) {
      for (std::uint32_t col = c.c0; col < c.c1; ++col) expected.emplace_back(col, r);
    }
    EXPECT_EQ(set_tiles(map), expected) << c.rect.left << "," << c.rect.top;
    if (!expected.empty()) {
      // The list above only tells zero from non-zero; this pins the byte that is written.
      EXPECT_EQ(map.row(c.r0)[c.c0], 0xFF);
    }
  }
}

TEST(TileMap, CopyMergeAndAssign) {
  tile_map_t a(64, 64);
  tile_map_t b(64, 64);
  // The flags start as 1 so that the merge has to turn both into 0xFF.
  a.flags()[0] = 1;
  b.flags()[1] = 1;
  ASSERT_TRUE(a.merge_from(b));
  EXPECT_EQ(a.flags()[0], 0xFF);
  EXPECT_EQ(a.flags()[1], 0xFF);
  EXPECT_EQ(a.flags()[2], 0);

  // 7 x 2 tiles against 4 x 4: both operations must refuse and leave tile 2 clear, although the
  // other map is fully set.
  tile_map_t other(100, 20);
  other.set_all();
  EXPECT_FALSE(a.merge_from(other));
  EXPECT_FALSE(a.copy_from(other));
  EXPECT_EQ(a.flags()[2], 0);
  // Two maps without tiles have the same grid, so merging them succeeds with nothing to do.
  EXPECT_TRUE(tile_map_t().merge_from(tile_map_t()));

  a.assign(other);
  EXPECT_EQ(a.width(), 100u);
  EXPECT_EQ(a.columns(), 7u);
  EXPECT_EQ(a.rows(), 2u);
  EXPECT_EQ(set_tiles(a).size(), 14u);
  ASSERT_TRUE(b.copy_from(tile_map_t(64, 64)));
  EXPECT_FALSE(b.any());
}

TEST(TileActivity, CountsBlocksOncePerFrameAndScalesByInterval) {
  tile_activity_t grid(1920, 1080, true);
  EXPECT_EQ(grid.block_columns(), 30u);
  EXPECT_EQ(grid.block_rows(), 17u);
  tile_map_t changed(1920, 1080);
  for (std::uint32_t r = 0; r < 4; ++r) {
    for (std::uint32_t c = 0; c < 4; ++c) changed.row(r)[c] = 1;  // 16 tiles of block (0, 0)
  }
  // Tile column 119 and row 67, divided by 4, give block (29, 16), the far corner of the grid.
  changed.row(67)[119] = 1;  // the last, partial block
  struct case_t {
    int frames;
    double interval_ms;
    double expected;
  };
  // The same grid serves all the cases, so they also show that roll restarts the counts: the last
  // case must give 1, not 31. 30 frames in 500 ms are scaled by 2 to 60 per second.
  for (const case_t c : {case_t{30, 1000, 30}, case_t{30, 500, 60}, case_t{1, 1000, 1}}) {
    for (int i = 0; i < c.frames; ++i) grid.accumulate(changed);
    grid.roll(c.interval_ms);
    EXPECT_DOUBLE_EQ(grid.value(0, 0), c.expected);
    EXPECT_DOUBLE_EQ(grid.value(29, 16), c.expected);
    EXPECT_DOUBLE_EQ(grid.value(1, 0), 0);
  }
  EXPECT_DOUBLE_EQ(grid.value(30, 0), 0);  // outside the grid
  EXPECT_DOUBLE_EQ(tile_activity_t().value(0, 0), 0);

  tile_activity_t copy;
  // The copy starts empty and without counts; it takes on size and rates but stays that kind. The
  // expected 1 is the rate of the last case.
  copy.assign(grid);
  EXPECT_FALSE(copy.has_counts());
  EXPECT_EQ(copy.block_columns(), 30u);
  EXPECT_DOUBLE_EQ(copy.value(0, 0), 1);
}

TEST(TileActivity, ResizeKeepsRatesOnlyForTheSameGrid) {
  tile_activity_t grid(128, 128, true);
  tile_map_t changed(128, 128);
  changed.set_all();
  grid.accumulate(changed);
  grid.roll(1000);
  grid.resize(100, 100, true);  // still 2 x 2 blocks
  EXPECT_DOUBLE_EQ(grid.value(1, 1), 1);
  // 200 pixels need 4 block columns, so the grid is rebuilt; block (1, 1) still exists but has
  // lost its rate.
  grid.resize(200, 100, true);
  EXPECT_EQ(grid.block_columns(), 4u);
  EXPECT_DOUBLE_EQ(grid.value(1, 1), 0);
}

}  // namespace
}  // namespace imaging
