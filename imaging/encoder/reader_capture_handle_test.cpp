#include "imaging/encoder/reader_capture_handle.h"

#include <gtest/gtest.h>

#include "imaging/change/frame_test_util.h"
#include "imaging/decoder/decoder_test_util.h"
#include "imaging/encoder/encoder_test_util.h"

namespace imaging {
namespace {

// Captured frames through the change detector, the handle, the encoder and
// the packet bytes into the decoder: a scrolling window arrives as moves.
TEST(ReaderCaptureHandle, DetectedChangesAndMovesReachThePeerExactly) {
  const std::int32_t w = 640, h = 384;
  const base::rect_t window{64, 64, 576, 320};
  moved_region_detector_t moves;
  frame_change_detector_t detector("screen_0", &moves);
  reader_capture_handle_t handle(detector.create_reader(), "screen_0");
  EXPECT_FALSE(handle.take_frame());

  encoder_settings_t settings;
  settings.quality = level_quality(9, subsampling_444);
  frame_coder_t coder(2);
  coder.epoch().reconfigure({w, h, format_bgrx, w * 4}, true, true, settings.quality, false);
  test::receiver_t receiver(w, h);
  for (int k = 0; k < 6; ++k) {
    frame_ref_t old;
    ASSERT_TRUE(detector.process(test::window_frame(w, h, window, 40 * k), old));
    ASSERT_TRUE(handle.take_frame()) << k;
    EXPECT_EQ(handle.changed_blocks().columns, 40u);
    ASSERT_TRUE(handle.lock_frame().has_pixels());  // another worker meanwhile
    settings.change_type = k == 0 ? change_everything : change_incremental;
    EXPECT_TRUE(test::code_taken_frame(handle, coder, settings, receiver)) << k;
    handle.unlock_frame();
  }
  EXPECT_GT(receiver.moved_blocks, 100u);
  EXPECT_FALSE(handle.take_frame());
}

}  // namespace
}  // namespace imaging
