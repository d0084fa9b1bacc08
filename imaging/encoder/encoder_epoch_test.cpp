#include "imaging/encoder/encoder_epoch.h"

#include <gtest/gtest.h>

#include <vector>

#include "imaging/encoder/encoder_test_util.h"

namespace imaging {
namespace {

TEST(EncoderEpoch, SliceCountFollowsProcessors) {
  struct case_t {
    std::uint32_t processors, slices;
  };
  for (const case_t c : {case_t{0, 1}, case_t{1, 1}, case_t{4, 4}, case_t{12, 8}}) {
    EXPECT_EQ(encoder_slice_count(c.processors), c.slices) << c.processors;
  }
}

TEST(EncoderEpoch, FullHdGeometry) {
  encoder_epoch_t epoch(8);
  const image_quality_t quality = level_quality(7, subsampling_420);
  ASSERT_TRUE(epoch.reconfigure({1920, 1080, 1, 7680}, false, true, quality, false));
  EXPECT_EQ(epoch.tile_columns(), 30u);
  EXPECT_EQ(epoch.tile_rows(), 17u);
  EXPECT_EQ(epoch.state_grid().columns(), 31u);
  EXPECT_EQ(epoch.state_grid().rows(), 17u);
  EXPECT_EQ(epoch.vp8_grid().columns(), 31u);
  EXPECT_EQ(epoch.vp8_grid().rows(), 17u);
  // 510 tiles in slices of at most 48: 11 slices, 8 of them an ordinary frame's.
  EXPECT_EQ(epoch.slice_count(), 8u);
  ASSERT_EQ(epoch.slices().size(), 11u);
  for (encoder_slice_t* slice : epoch.slices()) {
    EXPECT_EQ(slice->capacity(), 48u);
    EXPECT_TRUE(slice->quality_applied());
    ASSERT_TRUE(slice->record(0).chroma);
    EXPECT_EQ(slice->record(0).chroma->plane_bytes(), 1024u);
  }
}

TEST(EncoderEpoch, RebuildsOnlyWhenSomethingChanged) {
  encoder_epoch_t epoch(2);
  const image_quality_t quality = level_quality(7, subsampling_420);
  const picture_geometry_t geometry{1366, 768, 1, 5464};
  ASSERT_TRUE(epoch.reconfigure(geometry, false, true, quality, false));
  epoch.caches().luma.lookup_or_reserve(42);
  epoch.caches().luma.commit();
  encoder_slice_t* before = epoch.slices()[0];

  EXPECT_FALSE(epoch.reconfigure(geometry, false, true, quality, false));
  EXPECT_EQ(epoch.slices()[0], before);
  // Another capture, another size, a forced reset: new slices, caches kept.
  EXPECT_TRUE(epoch.reconfigure(geometry, false, false, quality, false));
  EXPECT_TRUE(epoch.reconfigure({1366, 700, 1, 5464}, false, true, quality, false));
  EXPECT_TRUE(epoch.reconfigure({1366, 700, 1, 5464}, true, true, quality, false));
  EXPECT_TRUE(epoch.caches().luma.contains(42));
  // A new subsampling also empties the caches and gives 4:4:4 planes.
  EXPECT_TRUE(epoch.reconfigure({1366, 700, 1, 5464}, false, true,
                                level_quality(7, subsampling_444), true));
  EXPECT_FALSE(epoch.caches().luma.contains(42));
  EXPECT_EQ(epoch.slices()[1]->record(0).chroma->plane_bytes(), 8192u);
}

TEST(EncoderEpoch, FrameSettingsReachStreamsAndVp8) {
  encoder_epoch_t epoch(1);
  ASSERT_TRUE(
      epoch.reconfigure({128, 64, 1, 512}, false, true, level_quality(9, subsampling_420), false));
  vp8_encoder_t* encoder = epoch.vp8_grid().at(0, 0, 15);
  ASSERT_NE(encoder, nullptr);
  EXPECT_EQ(encoder->min_quantizer(), 48u);
  epoch.apply_frame_settings(false, 0, true, 60);
  EXPECT_EQ(encoder->min_quantizer(), 3u);
  EXPECT_EQ(epoch.vp8_grid().at(3, 0, 15), nullptr);  // outside the grid of 3 x 2

  // Level 0 stores: the same bytes then take more room than at level 9.
  std::vector<std::uint8_t> text(4096);
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<std::uint8_t>(i % 7);
  std::uint32_t sizes[2];
  for (int pass = 0; pass < 2; ++pass) {
    epoch.apply_frame_settings(true, pass == 0 ? 0 : 9, false, 0);
    base::byte_buffer_t& out = epoch.slices()[0]->out(0);
    out.clear();
    epoch.streams(0).luma.write(text.data(), static_cast<std::uint32_t>(text.size()));
    epoch.streams(0).luma.flush();
    sizes[pass] = out.size();
  }
  EXPECT_GT(sizes[0], sizes[1] * 4);
}

}  // namespace
}  // namespace imaging
