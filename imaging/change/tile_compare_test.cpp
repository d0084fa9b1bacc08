#include "imaging/change/tile_compare.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "imaging/change/band_workers.h"
#include "imaging/change/frame_change_detector.h"
#include "imaging/change/frame_test_util.h"

namespace imaging {
namespace {

std::vector<std::pair<std::uint32_t, std::uint32_t>> set_tiles(const tile_map_t& map) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (std::uint32_t r = 0; r < map.rows(); ++r)
    for (std::uint32_t c = 0; c < map.columns(); ++c)
      if (map.row(r)[c] != 0) out.emplace_back(c, r);
  return out;
}

// Pixels changed in two frames with padded strides; the padding differs
// everywhere and never counts.
TEST(TileCompare, MarksExactlyTheTilesWhosePixelsDiffer) {
  struct case_t {
    const char* what;
    std::int32_t width, height;
    std::vector<std::pair<std::int32_t, std::int32_t>> pixels;   // changed (x, y)
    std::vector<base::rect_t> only;                              // empty: every tile
    std::vector<std::pair<std::uint32_t, std::uint32_t>> tiles;  // (column, row) marked
  };
  const case_t cases[] = {
      {"none", 64, 48, {}, {}, {}},
      {"first and last byte of a tile", 64, 48, {{16, 16}, {47, 47}}, {}, {{1, 1}, {2, 2}}},
      {"partial last column and row", 40, 17, {{39, 16}, {33, 0}}, {}, {{2, 0}, {2, 1}}},
      {"a whole row of tiles",
       64,
       32,
       {{0, 20}, {20, 20}, {40, 20}, {63, 31}},
       {},
       {{0, 1}, {1, 1}, {2, 1}, {3, 1}}},
      {"only the tiles of the limit", 256, 64, {{5, 5}, {200, 40}}, {{0, 0, 4, 4}}, {{0, 0}}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    const std::int32_t stride = c.width * 4 + 12;
    std::vector<std::uint8_t> a(static_cast<std::size_t>(stride) * c.height);
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::uint8_t>(i * 7);
    std::vector<std::uint8_t> b = a;
    for (std::int32_t y = 0; y < c.height; ++y)
      for (std::int32_t k = 0; k < 12; ++k) b[y * stride + c.width * 4 + k] ^= 0xff;
    for (const auto& [x, y] : c.pixels) b[y * stride + x * 4 + 3] ^= 1;
    const image_t before({c.width, c.height, format_bgrx, stride}, a.data());
    const image_t now({c.width, c.height, format_bgrx, stride}, b.data());
    ASSERT_TRUE(comparable_frames(before, now));
    EXPECT_FALSE(comparable_frames(now, now));
    tile_map_t changed(static_cast<std::uint32_t>(c.width), static_cast<std::uint32_t>(c.height));
    changed.set_all();
    tile_map_t only(changed.width(), changed.height());
    for (const base::rect_t& r : c.only) only.mark_rect(r);
    compare_tiles(changed, before, now, c.only.empty() ? nullptr : &only);
    EXPECT_EQ(set_tiles(changed), c.tiles);
    // Bands of rows, as the detector's threads compare them, clear and mark
    // their own rows only and together give the same map.
    tile_map_t banded(changed.width(), changed.height());
    banded.set_all();
    for (std::uint32_t r = 0; r < banded.rows(); ++r) {
      compare_tile_rows(banded, before, now, c.only.empty() ? nullptr : &only, r, r + 1);
    }
    EXPECT_EQ(set_tiles(banded), c.tiles);
  }
}

using tiles_t = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// The detector compares with the previous frame's pixels first, yet finds
// what hashing every tile found: a frame drawn in place (nothing to compare
// with) and a change a dirty map left out, which shows once its tile is
// looked at again.
TEST(TileCompare, TheDetectorFindsWhatHashesFind) {
  frame_change_detector_t detector("screen", nullptr);
  frame_ref_t previous;
  auto frame = test::document_frame(128, 64);
  ASSERT_TRUE(detector.process(frame, previous));
  test::fill(frame->image(), {0, 0, 4, 4}, 0xFF0000FFu);
  ASSERT_TRUE(detector.process(frame, previous));
  EXPECT_EQ(set_tiles(detector.changed()), (tiles_t{{0, 0}}));
  ASSERT_TRUE(detector.process(test::document_frame(128, 64), previous));
  EXPECT_EQ(set_tiles(detector.changed()), (tiles_t{{0, 0}}));
  ASSERT_TRUE(detector.process(test::document_frame(128, 64), previous));
  EXPECT_TRUE(set_tiles(detector.changed()).empty());

  // Tiles (0, 0) and (7, 3) drawn, only the first block reported.
  auto drawn = test::document_frame(128, 64);
  test::fill(drawn->image(), {0, 0, 4, 4}, 0xFF0000FFu);
  test::fill(drawn->image(), {120, 60, 124, 64}, 0xFF0000FFu);
  tile_map_t dirty(128, 64);
  dirty.mark_rect({0, 0, 4, 4});
  ASSERT_TRUE(detector.process(drawn, previous, &dirty));
  EXPECT_EQ(set_tiles(dirty), (tiles_t{{0, 0}}));
  auto again = test::document_frame(128, 64);
  test::fill(again->image(), {0, 0, 4, 4}, 0xFF0000FFu);
  test::fill(again->image(), {120, 60, 124, 64}, 0xFF0000FFu);
  ASSERT_TRUE(detector.process(again, previous));
  EXPECT_EQ(set_tiles(detector.changed()), (tiles_t{{7, 3}}));
  ASSERT_TRUE(detector.process(test::document_frame(128, 64), previous));
  EXPECT_EQ(set_tiles(detector.changed()), (tiles_t{{0, 0}, {7, 3}}));
}

// Every band of every pass runs once, whatever the threads and bands, and
// the pass is over when `run` returns.
TEST(TileCompare, BandWorkersRunEachBandOncePerPass) {
  for (std::uint32_t helpers : {0u, 1u, 3u}) {
    band_workers_t workers(helpers);
    EXPECT_EQ(workers.threads(), helpers + 1);
    for (std::uint32_t bands : {0u, 1u, 2u, 7u, 64u}) {
      for (int pass = 0; pass < 50; ++pass) {
        std::vector<std::atomic<int>> runs(bands);
        workers.run(bands, [&](std::uint32_t band) { ++runs[band]; });
        for (std::uint32_t b = 0; b < bands; ++b) {
          ASSERT_EQ(runs[b].load(), 1) << helpers << " helpers, band " << b << " of " << bands;
        }
      }
    }
  }
}

}  // namespace
}  // namespace imaging
