#include "imaging/tiles/tile_change_map.h"

#include <gtest/gtest.h>

#include <vector>

namespace imaging {
namespace {

TEST(TileChangeMap, GridSizes) {
  struct case_t {
    std::uint32_t width, height, tile_columns, tile_rows, block_columns, block_rows;
  };
  for (const case_t& c : {case_t{1920, 1080, 30, 17, 120, 68}, case_t{100, 100, 2, 2, 7, 7},
                          case_t{0, 0, 0, 0, 0, 0}, case_t{64, 16, 1, 1, 4, 1}}) {
    const tile_change_map_t map(c.width, c.height);
    EXPECT_EQ(map.tile_columns(), c.tile_columns) << c.width;
    EXPECT_EQ(map.tile_rows(), c.tile_rows) << c.width;
    EXPECT_EQ(map.block_columns(), c.block_columns) << c.width;
    EXPECT_EQ(map.block_rows(), c.block_rows) << c.width;
    EXPECT_EQ(map.masks().size(), std::size_t{c.tile_columns} * c.tile_rows);
  }
}

TEST(TileChangeMap, ChangeTypesMarkBlocksOrWholeTiles) {
  tile_change_map_t map(256, 128);  // 4 x 2 tiles, 16 x 8 blocks
  std::vector<std::uint8_t> grid(16 * 8, 0);
  grid[1 * 16 + 5] = 3;  // tile 1, block (1, 1)
  map.update(grid, 16, 8, change_incremental);
  EXPECT_EQ(map.masks()[1], 1u << (16 + 5));
  EXPECT_EQ(map.changed_tiles(), 1u);

  // Levels stay until clear: an empty grid keeps the block changed.
  std::vector<std::uint8_t> empty(16 * 8, 0);
  map.update(empty, 16, 8, change_incremental);
  EXPECT_EQ(map.masks()[1], 1u << (16 + 5));
  map.clear();
  map.update(empty, 16, 8, change_incremental);
  EXPECT_EQ(map.changed_tiles(), 0u);

  map.update(empty, 16, 8, change_everything);
  EXPECT_EQ(map.changed_tiles(), 8u);
  for (std::uint32_t mask : map.masks()) EXPECT_EQ(mask, whole_tile_mask);
  map.clear();

  // Type 1: the tiles that change are whole, once; the others keep the flag.
  map.update(grid, 16, 8, change_refresh_tiles);
  EXPECT_EQ(map.masks()[1], whole_tile_mask);
  EXPECT_EQ(map.refresh_flags()[1], 0);
  EXPECT_EQ(map.refresh_flags()[0], 1);
  map.clear();
  map.update(grid, 16, 8, change_incremental);
  EXPECT_EQ(map.masks()[1], 1u << (16 + 5));
  map.clear();
  std::vector<std::uint8_t> other(16 * 8, 0);
  other[0] = 1;
  map.update(other, 16, 8, change_incremental);
  EXPECT_EQ(map.masks()[0], whole_tile_mask);

  // A smaller grid than the map is read as far as it goes.
  map.clear();
  const std::vector<std::uint8_t> corner(2 * 2, 1);
  map.update(corner, 2, 2, change_incremental);
  EXPECT_EQ(map.masks()[0], (0x0033u << 16));
}

TEST(TileChangeMap, MarkMovedTakesOneOffsetAFrame) {
  tile_change_map_t map(128, 64);
  std::vector<std::uint8_t> grid(8 * 4, 0);
  grid[0] = 1;
  map.update(grid, 8, 4, change_incremental);
  // Changed and then moved: moved.
  EXPECT_TRUE(map.mark_moved(0, 0, {0, -16}));
  EXPECT_EQ(map.masks()[0], 0x0001u);
  EXPECT_TRUE(map.mark_moved(5, 1, {0, -16}));
  EXPECT_EQ(map.masks()[1], 1u << (4 + 1));
  // Another offset is refused and the block stays as it was.
  EXPECT_FALSE(map.mark_moved(6, 1, {3, 0}));
  EXPECT_EQ(map.masks()[1], 1u << (4 + 1));
  EXPECT_FALSE(map.mark_moved(8, 0, {0, -16}));
  EXPECT_EQ(map.offset_count(), 1u);
  EXPECT_EQ(map.offsets()[0], (move_offset_t{0, -16}));
  map.recount();
  EXPECT_EQ(map.changed_tiles(), 2u);
  map.clear();
  EXPECT_EQ(map.offset_count(), 0u);
  EXPECT_TRUE(map.mark_moved(6, 1, {3, 0}));
}

}  // namespace
}  // namespace imaging
