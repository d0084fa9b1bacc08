#include "imaging/encoder/capture_display.h"

#include <gtest/gtest.h>

#include "imaging/change/frame_test_util.h"
#include "imaging/decoder/decoder_test_util.h"
#include "imaging/encoder/encoder_test_util.h"
#include "platform/capture/capture_test_util.h"

namespace imaging {
namespace {

// A frame of the document with a dark rectangle over it, as the platform
// capture hands it over, with the dirty rectangles it reports.
bool push_document(platform::test::scripted_screen_capture_t& capture, std::int32_t w,
                   std::int32_t h, platform::rect_t painted, std::vector<platform::rect_t> dirty) {
  auto frame = std::make_shared<platform::frame_t>(w, h, platform::pixel_format_t::bgrx);
  for (std::int32_t y = 0; y < h; ++y) {
    auto* row =
        reinterpret_cast<std::uint32_t*>(frame->pixels() + std::size_t(y) * frame->stride());
    for (std::int32_t x = 0; x < w; ++x) {
      const bool inside =
          x >= painted.left && x < painted.right && y >= painted.top && y < painted.bottom;
      row[x] = inside ? 0xFF102030u : test::document_pixel(x, y);
    }
  }
  platform::captured_frame_t out;
  out.frame = frame;
  out.whole = dirty.empty();
  out.dirty = dirty.empty() ? std::vector<platform::rect_t>{{0, 0, w, h}} : std::move(dirty);
  return capture.push(out);
}

TEST(CaptureDisplay, PlatformFramesBecomeTakenFramesOfTheirMonitor) {
  platform::test::scripted_screen_capture_t capture;
  capture_display_t display(capture);
  const std::int32_t w = 320, h = 192;
  std::shared_ptr<i_capture_handle_t> handle = display.capture_monitor("");
  ASSERT_TRUE(handle);
  EXPECT_EQ(display.capture_monitor(""), handle);
  EXPECT_EQ(capture.starts, 1);
  EXPECT_FALSE(handle->take_frame());

  encoder_settings_t settings;
  settings.quality = level_quality(9, subsampling_444);
  frame_coder_t coder(2);
  coder.epoch().reconfigure({w, h, format_bgrx, w * 4}, true, true, settings.quality, false);
  test::receiver_t receiver(w, h);

  ASSERT_TRUE(push_document(capture, w, h, {}, {}));
  EXPECT_EQ(display.frame_waitable()->wait_for(2000), base::wait_signalled);
  ASSERT_TRUE(handle->take_frame());
  settings.change_type = change_everything;
  EXPECT_TRUE(test::code_taken_frame(*handle, coder, settings, receiver));

  // Only the reported rectangle's blocks are looked at and sent.
  ASSERT_TRUE(push_document(capture, w, h, {64, 64, 100, 80}, {{64, 64, 100, 80}}));
  ASSERT_TRUE(handle->take_frame());
  const block_grid_t changed = handle->changed_blocks();
  std::uint32_t count = 0;
  for (std::uint8_t b : changed.bytes) count += b != 0 ? 1 : 0;
  EXPECT_GT(count, 0u);
  EXPECT_LE(count, 64u);  // widened and snapped to 64-pixel blocks
  settings.change_type = change_incremental;
  EXPECT_TRUE(test::code_taken_frame(*handle, coder, settings, receiver));

  // After a refresh request everything counts as changed again, whatever
  // the capture reports.
  display.on_refresh_request();
  ASSERT_TRUE(push_document(capture, w, h, {200, 100, 260, 150}, {{0, 0, 1, 1}}));
  ASSERT_TRUE(handle->take_frame());
  count = 0;
  for (std::uint8_t b : handle->changed_blocks().bytes) count += b != 0 ? 1 : 0;
  EXPECT_EQ(count, 20u * 12) << "after refresh";
  EXPECT_TRUE(test::code_taken_frame(*handle, coder, settings, receiver));

  EXPECT_FALSE(display.capture_by_id(std::uint64_t{1} << 40));
  capture.start_error = "no such monitor";
  EXPECT_FALSE(display.capture_monitor("screen_7"));
}

TEST(CaptureDisplay, NoStreamRunsWhileTheScreensSleepAndTheFirstAfterIsWhole) {
  platform::test::scripted_screen_capture_t capture;
  capture_display_t display(capture);
  const std::int32_t w = 320, h = 192;
  std::shared_ptr<i_capture_handle_t> handle = display.capture_monitor("");
  ASSERT_TRUE(handle);
  ASSERT_TRUE(push_document(capture, w, h, {}, {}));
  ASSERT_TRUE(handle->take_frame());
  display.set_screens_asleep(true);
  EXPECT_FALSE(push_document(capture, w, h, {}, {})) << "a stream runs while asleep";
  display.set_screens_asleep(true);  // twice asleep is once
  EXPECT_EQ(display.capture_monitor(""), handle);
  EXPECT_EQ(capture.starts, 1);
  display.set_screens_asleep(false);
  EXPECT_EQ(capture.starts, 2);
  // A small change after waking: the whole frame counts as changed.
  ASSERT_TRUE(push_document(capture, w, h, {8, 8, 16, 16}, {{8, 8, 16, 16}}));
  ASSERT_TRUE(handle->take_frame());
  std::uint32_t count = 0;
  for (std::uint8_t b : handle->changed_blocks().bytes) count += b != 0 ? 1 : 0;
  EXPECT_EQ(count, 20u * 12);
}

TEST(CaptureDisplay, AreasAndWindowsHaveStreamsAndHandlesOfTheirOwn) {
  platform::test::scripted_screen_capture_t capture;
  capture.area = {0, 0, 320, 192};
  capture.windows[0x400001] = {10, 20, 330, 260};
  capture_display_t display(capture);

  const display_area_t part{16, 32, 128, 64};
  std::shared_ptr<i_capture_handle_t> area = display.capture_monitor_area("screen_2", part);
  ASSERT_TRUE(area);
  EXPECT_EQ(area->name(), "screen_2");
  EXPECT_EQ(area->area(), part);
  EXPECT_EQ(capture.last_options.monitor_name, "screen_2");
  EXPECT_EQ(capture.last_options.area, (platform::rect_t{16, 32, 144, 96}));
  EXPECT_EQ(display.capture_monitor_area("screen_2", part), area);
  EXPECT_EQ(capture.starts, 1);
  // The monitor's frame reaches the area's handle as the area.
  ASSERT_TRUE(push_document(capture, 320, 192, {}, {}));
  ASSERT_TRUE(area->take_frame());
  const image_t image = area->lock_frame();
  EXPECT_EQ(image.width(), 128);
  EXPECT_EQ(image.height(), 64);
  EXPECT_EQ(*reinterpret_cast<const std::uint32_t*>(image.pixel(0, 0)),
            test::document_pixel(16, 32));
  area->unlock_frame();
  // Nothing to capture in an empty area; another area is a stream of its own.
  EXPECT_FALSE(display.capture_monitor_area("screen_2", {0, 0, 0, 10}));
  EXPECT_EQ(capture.starts, 1);
  EXPECT_NE(display.capture_monitor_area("screen_2", {0, 0, 10, 10}), area);
  EXPECT_EQ(capture.starts, 2);

  std::shared_ptr<i_capture_handle_t> window = display.capture_by_id(0x400001);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->id(), 0x400001u);
  EXPECT_EQ(capture.last_options.window, 0x400001u);
  EXPECT_EQ(display.capture_by_id(0x400001), window);
  for (std::uint64_t id : {std::uint64_t{0}, std::uint64_t{0x400002}, std::uint64_t{1} << 33}) {
    EXPECT_FALSE(display.capture_by_id(id)) << id;
  }
}

// The encoder may hold a handle past the display; its rates still come from
// the detector's feed, and nothing of the gone display is touched.
TEST(CaptureDisplay, AHandleReadsRatesAfterItsDisplayWent) {
  platform::test::scripted_screen_capture_t capture;
  auto display = std::make_unique<capture_display_t>(capture);
  std::shared_ptr<i_capture_handle_t> handle = display->capture_monitor("");
  ASSERT_TRUE(handle);
  ASSERT_TRUE(push_document(capture, 320, 192, {}, {}));
  std::vector<double> rates;
  ASSERT_TRUE(handle->fill_tile_rates(rates, 5, 3));
  EXPECT_EQ(rates.size(), 15u);
  display.reset();
  EXPECT_TRUE(handle->fill_tile_rates(rates, 5, 3));
}

}  // namespace
}  // namespace imaging
