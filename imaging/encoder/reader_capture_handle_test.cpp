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

  const image_quality_t quality = level_quality(9, subsampling_444);
  frame_coder_t coder(2);
  coder.epoch().reconfigure({w, h, format_bgrx, w * 4}, true, true, quality, false);
  frame_decoder_t decoder;
  decoder.resize(w, h);
  image_t picture = test::blank_picture(w, h);
  image_t previous = test::blank_picture(w, h);
  std::unique_ptr<encoder_slice_t> slice;
  std::uint32_t moved_blocks = 0;
  for (int k = 0; k < 6; ++k) {
    frame_ref_t frame = test::window_frame(w, h, window, 40 * k);
    frame_ref_t old;
    ASSERT_TRUE(detector.process(frame, old));
    ASSERT_TRUE(handle.take_frame()) << k;
    const image_t image = handle.lock_frame();
    ASSERT_TRUE(image.has_pixels());
    EXPECT_TRUE(handle.lock_frame().has_pixels());  // a second worker
    handle.unlock_frame();
    const block_grid_t changed = handle.changed_blocks();
    const block_grid_t moved = handle.moved_blocks();
    EXPECT_EQ(changed.columns, 40u);
    frame_input_t input{image,        changed.bytes,        moved.bytes, changed.columns,
                        changed.rows, handle.move_offset(), {},          0};
    encoder_settings_t settings;
    settings.quality = quality;
    settings.change_type = k == 0 ? change_everything : change_incremental;
    bool ok = true;
    coder.code_frame(input, settings, [&](encoder_slice_t& coded, std::uint32_t) {
      for (std::uint32_t i = 0; i < coded.count(); ++i) {
        const std::uint16_t mask = coded.record(i).keep_mask();
        moved_blocks += static_cast<std::uint32_t>(__builtin_popcount(mask));
      }
      const app::test::bytes_t bytes =
          app::test::packet_bytes(app::frame_update_packet_t(0, 1, 0, slice_update(coded)));
      auto packet = app::test::read_packet_as<app::frame_update_packet_t>(bytes);
      ASSERT_TRUE(packet);
      read_slice_update(packet->update, slice);
      ok = decoder.decode_slice(*slice, picture, previous) && ok;
    });
    handle.unlock_frame();
    EXPECT_TRUE(decoder.end_frame() && ok) << k;
    EXPECT_TRUE(test::same_pixels(picture, image, 0, 0, 0, 0, w, h)) << k;
    previous.copy_pixels_from(picture);
  }
  EXPECT_GT(moved_blocks, 100u);
  EXPECT_FALSE(handle.take_frame());
}

}  // namespace
}  // namespace imaging
