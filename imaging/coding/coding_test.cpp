/*
 * Checks the quality settings, the per-tile grid and the tile batch of the coder. Quality is
 * compared with tables written out here, both from levels and from explicit bit depths. One small
 * record type serves the grid and the batch, and counts how often the batch asks it to rebuild its
 * codec state.
 */
#include <gtest/gtest.h>

#include <vector>

#include "imaging/coding/image_quality.h"
#include "imaging/coding/tile_batch.h"
#include "imaging/coding/tile_grid.h"

namespace imaging {
namespace {

// The expected tables are repeated by hand, so an edit to the ones in the code fails here. The
// same object goes from 4:2:0 to 4:4:4, which must replace the chroma bits and leave the luma
// bits.
TEST(ImageQuality, LevelsGiveTheBitDepthsOfEachSubsampling) {
  const std::uint8_t ybits[] = {2, 3, 3, 4, 5, 5, 6, 6, 7, 8};
  const std::uint8_t cbits_420[] = {4, 4, 5, 5, 5, 6, 6, 7, 7, 8};
  const std::uint8_t cbits_444[] = {4, 4, 5, 5, 6, 6, 7, 7, 8, 9};
  for (std::uint8_t level = 0; level < 10; ++level) {
    image_quality_t q;
    q.set_level(level, 0);
    EXPECT_EQ(q.level(), level);
    EXPECT_EQ(q.ybits(), ybits[level]);
    EXPECT_EQ(q.cbits(), cbits_420[level]);
    q.set_level(level, 1);
    EXPECT_EQ(q.cbits(), cbits_444[level]);
    EXPECT_EQ(q.luma_shift(), 8u - ybits[level]);
    EXPECT_EQ(q.chroma_shift(), 9u - cbits_444[level]);
  }
  struct text_case_t {
    std::uint8_t level;
    std::uint32_t subsampling;
    const char* text;
  };
  // Level 12 is clamped to 9, hence 8 and 9 bits.
  for (const text_case_t c : {text_case_t{12, 1, "quality(subsampling=444, ybits=8, cbits=9)"},
                              text_case_t{7, 0, "quality(subsampling=420, ybits=6, cbits=7)"}}) {
    image_quality_t q;
    q.set_level(c.level, c.subsampling);
    EXPECT_EQ(q.describe(), c.text);
  }
  image_quality_t refused;
  // Six chroma bits are set first because level 3 would give 5 in either known subsampling; still
  // reading 6 proves that the unknown subsampling 7 left them alone.
  refused.set_bits(0, 1, 6);
  refused.set_level(3, 7);
  EXPECT_EQ(refused.level(), 3);
  EXPECT_EQ(refused.ybits(), 4);
  EXPECT_EQ(refused.cbits(), 6);
  EXPECT_EQ(refused.describe(), "quality(subsampling=ERROR, ybits=4, cbits=6)");
  EXPECT_EQ(refused.chroma_restore_shift(), 0u);
}

// Each row gives the bits kept and the factors looked up by bits dropped. In the second, 2 luma
// bits drop 8 - 2 = 6, giving 5440 and shift 6, and 4 chroma bits have their midpoint at 1 << 3 =
// 8. The third drops more than the tables hold and gets zeros. The last has an unknown
// subsampling: shift 0, but a 4:2:0 factor.
TEST(ImageQuality, RestoreParametersAndMidpoint) {
  struct case_t {
    std::uint32_t subsampling;
    std::uint8_t ybits, cbits;
    std::uint32_t luma_shift;
    std::uint16_t luma_factor;
    std::uint32_t chroma_shift;
    std::uint16_t chroma_factor;
    std::uint16_t midpoint;
  };
  const case_t cases[] = {
      {0, 8, 8, 7, 128, 7, 257, 128}, {0, 2, 4, 6, 5440, 6, 2184, 8}, {0, 1, 3, 0, 0, 0, 0, 4},
      {1, 8, 9, 7, 128, 0, 1, 256},   {1, 3, 4, 6, 2336, 2, 136, 8},  {1, 5, 2, 7, 1056, 0, 170, 2},
      {1, 6, 5, 7, 520, 5, 527, 16},  {3, 7, 7, 7, 258, 0, 258, 64},
  };
  for (const case_t& c : cases) {
    image_quality_t q;
    q.set_bits(c.subsampling, c.ybits, c.cbits);
    EXPECT_EQ(q.level(), 255);
    EXPECT_EQ(q.luma_restore_shift(), c.luma_shift);
    EXPECT_EQ(q.luma_restore_multiplier(), four_lanes(c.luma_factor));
    EXPECT_EQ(q.chroma_restore_shift(), c.chroma_shift);
    EXPECT_EQ(q.chroma_restore_multiplier(), four_lanes(c.chroma_factor));
    EXPECT_EQ(q.chroma_midpoint(), c.midpoint);
  }
  EXPECT_EQ(four_lanes(0x0102), 0x0102010201020102ull);
  image_quality_t a;
  image_quality_t b;
  a.set_level(7, 0);
  b.set_bits(0, 6, 7);
  // Level 7 and explicit bits 6 and 7 are equal in quality, though level() returns 7 for one and
  // 255 for the other.
  EXPECT_FALSE(a.differs(b));
  b.set_bits(1, 6, 7);
  EXPECT_TRUE(a.differs(b));
}

// The tests fill this by position, so the order of the fields matters.
struct record_t {
  bool vp8 = false;
  std::uint16_t column = 0;
  std::uint16_t row = 0;
  std::uint64_t luma_key = 0;
  std::uint64_t chroma_key = 0;
  std::uint32_t luma_slot = 0;
  std::uint32_t chroma_slot = 0;
  std::int32_t mask = 0;
  int rebuilt = 0;
  void assign_quality(const image_quality_t&) { ++rebuilt; }
};

TEST(TileGrid, SizesAndStore) {
  struct case_t {
    std::uint32_t w, h, columns, rows;
  };
  // 1920 / 64 is exactly 30 and still gives 31 columns, while 1900 / 64 rounds down to 29 and
  // gives 30.
  for (const case_t c :
       {case_t{1920, 1080, 31, 17}, case_t{1900, 1000, 30, 16}, case_t{100, 100, 2, 2}}) {
    const tile_grid_t grid(c.w, c.h);
    EXPECT_EQ(grid.columns(), c.columns);
    EXPECT_EQ(grid.rows(), c.rows);
  }
  tile_grid_t grid(100, 100);
  grid.set(record_t{false, 1, 1, 11, 22, 3, 4, 0, 0});
  // A record with vp8 set stores its values but leaves the tile unchanged.
  grid.set(record_t{true, 0, 1, 5, 6, 7, 8, 0, 0});
  // Without the bounds check, column 2 of row 0 would have index 2, the same as column 0 of row 1,
  // and overwrite the 5 expected there.
  grid.set(record_t{false, 2, 0, 1, 1, 1, 1, 0, 0});  // outside: ignored
  const std::size_t i = grid.index(1, 1);
  EXPECT_TRUE(grid.changed(i));
  EXPECT_EQ(grid.first(i), 11u);
  EXPECT_EQ(grid.second(i), 22u);
  EXPECT_EQ(grid.third(i), 3u);
  EXPECT_EQ(grid.fourth(i), 4u);
  EXPECT_FALSE(grid.changed(grid.index(0, 1)));
  EXPECT_EQ(grid.first(grid.index(0, 1)), 5u);
  grid.clear_changed();
  EXPECT_FALSE(grid.changed(i));
}

TEST(TileBatch, PushResetAndQuality) {
  tile_batch_t<record_t> batch(2);
  EXPECT_EQ(batch.quality().level(), 255);
  EXPECT_TRUE(batch.push(3, 4, -1));
  EXPECT_TRUE(batch.push(5, 6, 7));
  EXPECT_FALSE(batch.push(8, 9, 0));  // full
  EXPECT_EQ(batch.count(), 2u);
  EXPECT_EQ(batch.record(1).column, 5);
  EXPECT_EQ(batch.record(0).mask, -1);
  batch.out(0).append("abc", 3);
  batch.reset();
  EXPECT_EQ(batch.count(), 0u);
  EXPECT_EQ(batch.out(0).size(), 0u);
  EXPECT_GE(batch.out(2).capacity(), 4096u);

  image_quality_t q;
  q.set_level(5, 0);
  batch.set_quality(q);  // not applied yet: stored only
  EXPECT_EQ(batch.record(0).rebuilt, 0);
  // Reaches every record up to the capacity, so record 1 is rebuilt although the batch was reset
  // to a count of 0.
  batch.apply_quality();
  EXPECT_EQ(batch.record(1).rebuilt, 1);
  q.set_bits(0, 7, 6);  // only bit depths change
  batch.set_quality(q);
  EXPECT_EQ(batch.record(0).rebuilt, 1);
  EXPECT_EQ(batch.quality().ybits(), 7);
  // The subsampling goes from 0 to 1 after quality was applied, so the records are rebuilt without
  // another apply_quality.
  q.set_level(5, 1);
  batch.set_quality(q);
  EXPECT_EQ(batch.record(0).rebuilt, 2);
}

}  // namespace
}  // namespace imaging
