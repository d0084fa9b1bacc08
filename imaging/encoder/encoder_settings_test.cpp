#include "imaging/encoder/encoder_settings.h"

#include <gtest/gtest.h>

#include "imaging/encoder/encoder_test_util.h"

namespace imaging {
namespace {

TEST(EncoderSettings, InitialValues) {
  encoder_settings_store_t store;
  const encoder_settings_t settings = store.snapshot();
  EXPECT_TRUE(settings.suspended);
  EXPECT_EQ(settings.quality.level(), 7);
  EXPECT_EQ(settings.quality.subsampling(), subsampling_420);
  EXPECT_EQ(settings.vp8_quality, 15u);
  EXPECT_TRUE(settings.lossy_detection);
  EXPECT_TRUE(settings.move_hints);
  EXPECT_FALSE(settings.grayscale);
  EXPECT_EQ(settings.change_type, 0);
  EXPECT_EQ(settings.deflate_level, 0u);
}

TEST(EncoderSettings, QualityChangesRaiseTheChangeType) {
  struct case_t {
    std::uint32_t subsampling;
    bool raise_to_full;
    std::int32_t change_type;
    bool subsampling_changed;
  };
  for (const case_t c :
       {case_t{subsampling_420, false, 1, false}, case_t{subsampling_420, true, 2, false},
        case_t{subsampling_444, false, 1, true}}) {
    encoder_settings_store_t store;
    store.set_quality(level_quality(5, c.subsampling), c.raise_to_full);
    const encoder_settings_t settings = store.take_frame_snapshot();
    EXPECT_EQ(settings.change_type, c.change_type);
    EXPECT_EQ(settings.subsampling_changed, c.subsampling_changed);
    EXPECT_EQ(settings.quality.level(), 5);
    // The frame step takes the change type; reconfiguration the subsampling flag.
    EXPECT_EQ(store.snapshot().change_type, 0);
    EXPECT_EQ(store.take_reconfigure_snapshot().subsampling_changed, c.subsampling_changed);
    EXPECT_FALSE(store.snapshot().subsampling_changed);
  }
  // A pending whole resend is not lowered by a later incremental change.
  encoder_settings_store_t store;
  store.resend_all();
  store.set_quality(level_quality(3, subsampling_420), false);
  EXPECT_EQ(store.snapshot().change_type, 2);
}

TEST(EncoderSettings, ChangedFlagsLastOneFrame) {
  encoder_settings_store_t store;
  store.set_deflate_level(9);
  store.set_vp8_quality(40);
  encoder_settings_t settings = store.take_frame_snapshot();
  EXPECT_TRUE(settings.deflate_level_changed);
  EXPECT_TRUE(settings.vp8_quality_changed);
  settings = store.take_frame_snapshot();
  EXPECT_FALSE(settings.deflate_level_changed);
  EXPECT_FALSE(settings.vp8_quality_changed);
  EXPECT_EQ(settings.deflate_level, 9u);
  EXPECT_EQ(settings.vp8_quality, 40u);

  store.select_display_area("second", {10, 20, 300, 400});
  EXPECT_EQ(store.snapshot().selection, display_selection_t::by_name_and_area);
  EXPECT_EQ(store.snapshot().area, (display_area_t{10, 20, 300, 400}));
  store.select_display_id(77);
  EXPECT_EQ(store.snapshot().selection, display_selection_t::by_id);
  EXPECT_EQ(store.snapshot().display_name, "second");
}

}  // namespace
}  // namespace imaging
