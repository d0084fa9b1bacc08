/*
 * Checks how two kinds of captured frame hand out their pixels: the retained frame shares one
 * block of memory that updates write into, while the platform frame holds a lock from taking the
 * image until its release. The platform frame's lock count, read between the steps, shows whether
 * takes and releases balance.
 */
#include "imaging/change/retained_frame.h"

#include <gtest/gtest.h>

#include <cstring>

#include "imaging/change/frame_change_detector.h"
#include "imaging/change/frame_test_util.h"
#include "imaging/change/platform_frame.h"

namespace imaging {
namespace {

TEST(RetainedFrame, KeepsItsPicturesAndCopiesOnlyMarkedTiles) {
  retained_frame_t empty(0, 768);
  const image_t none = empty.image();
  EXPECT_TRUE(none.has_pixels());
  EXPECT_EQ(none.height(), 768);
  EXPECT_EQ(none.stride(), 0);

  retained_frame_t frame(64, 32);
  const image_t held = frame.image();
  std::memset(held.bits(), 0, 64 * 32 * 4);
  const auto source = test::document_frame(64, 32);
  tile_map_t tiles(64, 32);
  frame.update(source->image(), tiles);
  for (int i = 0; i < 3; ++i) frame.release_image();
  EXPECT_EQ(held.bits()[0], 0);
  // Column 3 of row 1 covers x 48 to 63 and y 16 to 31, so the 64 bytes compared below are the
  // tile's first pixel row, and (47, 16) is the untouched pixel just left of it.
  tiles.row(1)[3] = 0xFF;
  frame.update(source->image(), tiles);
  EXPECT_EQ(std::memcmp(held.pixel(48, 16), source->image().pixel(48, 16), 64), 0);
  EXPECT_EQ(held.pixel(47, 16)[0], 0);
  EXPECT_EQ(frame.image().bits(), held.bits());  // the same pixels, not a copy
}

TEST(PlatformFrame, LocksThePlatformFrameWhileItsPictureIsInUse) {
  const auto platform_frame =
      std::make_shared<platform::frame_t>(48, 20, platform::pixel_format_t::bgrx);
  std::memset(platform_frame->pixels(), 0x11, platform_frame->size_bytes());
  const auto frame = std::make_shared<platform_frame_t>(platform_frame);
  {
    // The destructor of `taken` at the end of this block gives the lock back.
    const frame_image_t taken(frame);
    EXPECT_EQ(platform_frame->lock_count(), 1);
    EXPECT_EQ(taken.image().format(), format_bgrx);
    EXPECT_EQ(taken.image().stride(), platform_frame->stride());
    EXPECT_EQ(taken.image().bits()[5], 0x11);
  }
  EXPECT_EQ(platform_frame->lock_count(), 0);

  // Through the detector and a reader, every lock is ended.
  frame_change_detector_t detector("screen", nullptr);
  const auto reader = detector.create_reader();
  frame_ref_t previous;
  ASSERT_TRUE(detector.process(frame, previous));
  ASSERT_TRUE(reader->update());
  EXPECT_EQ(reader->image().width(), 48);
  reader->release_image();
  EXPECT_EQ(platform_frame->lock_count(), 0);
  EXPECT_FALSE(platform_frame_t(nullptr).image().has_pixels());
}

}  // namespace
}  // namespace imaging
