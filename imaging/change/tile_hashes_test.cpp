/*
 * Checks the tile hashes against an independent streaming digest, and the marking of moved tiles
 * against a plain pixel comparison. The hash tests cover partial tiles, padded strides, comparison
 * of two grids and updates limited to dirty tiles. The motion tests build an old and a displaced
 * new frame, let mark_moved_tiles narrow a map of candidates, and compare each flag with an
 * expectation worked out from the geometry and the pixels.
 */
#include "imaging/change/tile_hashes.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <algorithm>
#include <vector>

#include "imaging/change/frame_test_util.h"
#include "imaging/change/moved_tiles.h"

namespace imaging {
namespace {

// The reference digest: the tile's rows fed one by one into a streaming state.
std::uint32_t streamed_tile_hash(const image_t& image, std::uint32_t c, std::uint32_t r) {
  // The state is allocated by xxHash and must be freed after the digest is read. Seed 19 is
  // written out, so a changed seed in the tested code fails here.
  XXH32_state_t* state = XXH32_createState();
  XXH32_reset(state, 19);
  // The last column or row may be partial: at width 40, column 2 has 40 - 32 = 8 pixels.
  const std::uint32_t w = std::min<std::uint32_t>(16, image.width() - 16 * c);
  const std::uint32_t h = std::min<std::uint32_t>(16, image.height() - 16 * r);
  for (std::uint32_t i = 0; i < h; ++i) {
    XXH32_update(state, image.pixel(16 * c, 16 * r + i), w * 4);
  }
  const std::uint32_t digest = XXH32_digest(state);
  XXH32_freeState(state);
  return digest;
}

// Each shape takes another path through the hashing: 40 x 17 ends in a tile row of one line, 16 x
// 40 without padding has a stride of 64, equal to a full tile's row, and 16 x 33 with 4 bytes of
// padding has a stride of 68 and must be gathered.
TEST(TileHashes, EachTileIsXxh32OfItsRowsWithoutPadding) {
  struct shape_t {
    std::int32_t width;
    std::int32_t height;
    std::int32_t padding;
  };
  // Partial last columns and rows; a padded stride whose bytes must not
  // enter the hashes; one tile column without padding, whose rows lie end
  // to end.
  for (const auto& [width, height, padding] :
       {shape_t{40, 17, 24}, shape_t{8, 8, 24}, shape_t{64, 48, 24}, shape_t{16, 40, 0},
        shape_t{8, 21, 0}, shape_t{16, 33, 4}}) {
    const std::int32_t stride = width * 4 + padding;
    std::vector<std::uint8_t> memory(static_cast<std::size_t>(stride) * height);
    // The step is odd, so 256 successive bytes all differ and a row or column read from a wrong
    // offset is likely to change the hash.
    for (std::size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<std::uint8_t>(i * 31);
    const image_t image({width, height, format_bgrx, stride}, memory.data());
    tile_hashes_t hashes;
    hashes.compute(image);
    ASSERT_EQ(hashes.width(), static_cast<std::uint32_t>(width));
    for (std::uint32_t r = 0; r < hashes.rows(); ++r) {
      for (std::uint32_t c = 0; c < hashes.columns(); ++c) {
        EXPECT_EQ(hashes.hashes()[r * hashes.columns() + c], streamed_tile_hash(image, c, r));
      }
    }
    // A copy with its own hashes, since the second compute overwrites those in place.
    const tile_hashes_t before = hashes;
    for (std::int32_t y = 0; y < height; ++y) {
      // XOR with a nonzero value changes every padding byte, while the pixels stay as they were.
      for (int i = 0; i < padding; ++i) memory[y * stride + width * 4 + i] ^= 0x5A;
    }
    hashes.compute(image);
    EXPECT_TRUE(std::equal(hashes.hashes(), hashes.hashes() + hashes.columns() * hashes.rows(),
                           before.hashes()));
  }
}

TEST(TileHashes, ComparingFindsExactlyTheChangedTile) {
  const auto frame = test::document_frame(100, 50);
  const image_t image = frame->image();
  tile_hashes_t a;
  tile_hashes_t b;
  a.compute(image);
  b.compute(image);
  tile_map_t changed(100, 50);
  compare_hashes(changed, a, b);
  EXPECT_FALSE(changed.any());

  // Pixel (70, 33) lies in tile column 70 / 16 = 4 and row 33 / 16 = 2; flipping one bit there
  // must mark that tile alone.
  image.pixel(70, 33)[1] ^= 1;
  b.compute(image);
  compare_hashes(changed, a, b);
  for (std::uint32_t r = 0; r < changed.rows(); ++r) {
    for (std::uint32_t c = 0; c < changed.columns(); ++c) {
      EXPECT_EQ(changed.row(r)[c], (c == 4 && r == 2) ? 1 : 0);
    }
  }

  // An update hashes only the dirty tiles.
  tile_hashes_t updated = a;
  tile_map_t dirty(100, 50);
  // The image already holds the flipped bit, but no tile is dirty, so the old hash stays and the
  // grid still equals a.
  updated.update(image, dirty);
  compare_hashes(changed, a, updated);
  EXPECT_FALSE(changed.any());
  // Any nonzero flag counts as dirty, not just 1. With this tile rehashed the grid must equal b.
  dirty.row(2)[4] = 0xFF;
  updated.update(image, dirty);
  compare_hashes(changed, b, updated);
  EXPECT_FALSE(changed.any());
}

// The map is both input and output: tiles set on entry are candidates, and on return a 1 marks a
// match. At 160 pixels there are 10 x 10 tiles, so index 9 is the far border, where no mark is
// expected.
TEST(MovedTiles, MarksTilesEqualToTheDisplacedOldFrame) {
  const auto old = test::document_frame(160, 160, 0, 0);
  const auto now = test::document_frame(160, 160, 0, -20);  // content moved down by 20
  tile_map_t tiles(160, 160);
  tiles.set_all();
  ASSERT_TRUE(mark_moved_tiles(tiles, old->image(), now->image(), {0, 20}));
  for (std::uint32_t r = 0; r < tiles.rows(); ++r) {
    for (std::uint32_t c = 0; c < tiles.columns(); ++c) {
      // Tile row 1 starts at y = 16 and would read from 16 - 20 = -4; row 2 reads from 32 - 20 =
      // 12, inside the old frame.
      const bool border = r == 0 || c == 0 || r == 9 || c == 9;
      // Rows 0 and 1 would read above the old frame.
      EXPECT_EQ(tiles.row(r)[c], (!border && r >= 2) ? 1 : 0) << c << "," << r;
    }
  }
  // Only neighbours of candidates are tested.
  tiles.clear();
  // With one candidate at (5, 5), the tile beside it is marked, but (6, 6), which touches it only
  // at a corner, is not, though it matched when all tiles were set.
  tiles.row(5)[5] = 1;
  ASSERT_TRUE(mark_moved_tiles(tiles, old->image(), now->image(), {0, 20}));
  EXPECT_EQ(tiles.row(5)[6], 1);
  EXPECT_EQ(tiles.row(6)[6], 0);
  // A wrong motion marks nothing; mismatched images leave the map alone.
  tiles.set_all();
  // The result is true even when nothing matches; it turns false for images of different sizes.
  ASSERT_TRUE(mark_moved_tiles(tiles, old->image(), now->image(), {0, 16}));
  EXPECT_FALSE(tiles.any());
  tiles.set_all();
  const auto small = test::document_frame(80, 80);
  EXPECT_FALSE(mark_moved_tiles(tiles, small->image(), now->image(), {0, 20}));
  // set_all leaves 0xFF where a match would leave 1, so this value shows that the map was not
  // rewritten.
  EXPECT_EQ(tiles.row(0)[0], 0xFF);
}

// Scattered one-pixel changes in a frame moved by a vector, in runs of
// equal tiles and at their edges: a tile is marked exactly when none of its
// rows differs from the old frame at its displaced place.
TEST(MovedTiles, EachTileIsJudgedOnItsOwnRowsWhereItsNeighboursDiffer) {
  struct case_t {
    base::point_t motion;
    std::uint32_t changes;
    pixel_format_t format;
  };
  const case_t cases[] = {{{0, 20}, 0, format_bgrx},  {{6, 3}, 1, format_bgrx},
                          {{-5, 0}, 7, format_bgrx},  {{0, -33}, 40, format_bgrx},
                          {{3, 5}, 400, format_bgrx}, {{2, 1}, 9, format_rgb555}};
  // A fixed seed repeats the same sequence on each run. The multiplication wraps at 32 bits by
  // design, and the shift drops the low bits, which have short periods in such a generator.
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (const case_t& c : cases) {
    const std::int32_t w = 200, h = 120;
    image_t old(w, h, c.format);
    image_t now(w, h, c.format);
    const std::int32_t bytes = old.pixel_bytes();
    for (std::int32_t y = 0; y < h; ++y) {
      for (std::int32_t x = 0; x < w * bytes; ++x)
        old.pixel(0, y)[x] = static_cast<std::uint8_t>(next());
    }
    for (std::int32_t y = 0; y < h; ++y) {
      for (std::int32_t x = 0; x < w; ++x) {
        // A source outside the old frame repeats the nearest edge pixel, as x = 2 with a motion of
        // 6 gives -4, clamped to 0. Tiles with such sources are expected unmarked whatever their
        // pixels.
        const std::int32_t sx = std::clamp(x - c.motion.x, 0, w - 1);
        const std::int32_t sy = std::clamp(y - c.motion.y, 0, h - 1);
        std::copy_n(old.pixel(sx, sy), bytes, now.pixel(x, y));
      }
    }
    for (std::uint32_t k = 0; k < c.changes; ++k) {
      // Two changes may hit the same pixel and cancel out; the expectation is unaffected, as it is
      // read from the finished frames.
      now.pixel(static_cast<std::int32_t>(next() % w), static_cast<std::int32_t>(next() % h))[0] ^=
          0x10;
    }
    tile_map_t tiles(w, h);
    tiles.set_all();
    ASSERT_TRUE(mark_moved_tiles(tiles, old, now, c.motion));
    for (std::uint32_t r = 0; r < tiles.rows(); ++r) {
      for (std::uint32_t col = 0; col < tiles.columns(); ++col) {
        const std::int32_t x = static_cast<std::int32_t>(col) * 16;
        const std::int32_t y = static_cast<std::int32_t>(r) * 16;
        const std::int32_t sx = x - c.motion.x, sy = y - c.motion.y;
        // The tile must be off the grid's border, and both it and its source must lie wholly
        // inside the frame. With motion (0, -33), the tile at y = 64 reads rows 97 to 112 and
        // qualifies; the one at y = 80 would read up to 128 of 120 rows.
        bool want = r > 0 && col > 0 && r + 1 < tiles.rows() && col + 1 < tiles.columns() &&
                    x + 16 <= w && y + 16 <= h && sx >= 0 && sy >= 0 && sx + 16 <= w &&
                    sy + 16 <= h;
        for (std::int32_t i = 0; i < 16 && want; ++i) {
          want = std::equal(now.pixel(x, y + i), now.pixel(x + 16, y + i), old.pixel(sx, sy + i));
        }
        EXPECT_EQ(tiles.row(r)[col], want ? 1 : 0)
            << col << "," << r << " moved " << c.motion.x << "," << c.motion.y;
      }
    }
  }
}

}  // namespace
}  // namespace imaging
