// The host's real change detection and encoder feeding the viewer's real
// decoder, with the multi-machine tests' pictures: between two seeds of
// other parity the middle band reads as moved by one square.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "imaging/change/frame_change_detector.h"
#include "imaging/change/retained_frame.h"
#include "imaging/decoder/decoder_test_util.h"
#include "imaging/encoder/encoder_test_util.h"
#include "imaging/encoder/reader_capture_handle.h"
#include "imaging/image/test_picture_test_util.h"

namespace imaging {
namespace {

constexpr int width = 640;
constexpr int height = 400;

// One capture: the picture of `seed`, rows [other_top, other_bottom) still
// showing `other`; only rows [dirty_top, dirty_bottom) reported dirty
// (every row when they are equal).
struct capture_t {
  std::uint32_t seed;
  std::uint32_t other = 0;
  int other_top = 0;
  int other_bottom = 0;
  int dirty_top = 0;
  int dirty_bottom = 0;
};

std::shared_ptr<retained_frame_t> frame_of(const capture_t& c) {
  auto frame = std::make_shared<retained_frame_t>(width, height);
  const image_t image = frame->image();
  for (int y = 0; y < height; ++y) {
    const std::uint32_t seed = y >= c.other_top && y < c.other_bottom ? c.other : c.seed;
    auto* row = reinterpret_cast<std::uint32_t*>(image.pixel(0, y));
    for (int x = 0; x < width; ++x) row[x] = test::test_picture_rgb(x, y, width, height, seed);
  }
  return frame;
}

// The host's side (detector, reader, encoder) and the viewer's decoder.
class road_t {
 public:
  explicit road_t(const image_quality_t& quality)
      : detector_("screen", &moves_),
        handle_(detector_.create_reader(), "screen"),
        coder_(4),
        receiver_(width, height) {
    settings_.suspended = false;
    settings_.quality = quality;
    coder_.epoch().reconfigure({width, height, format_bgrx, width * 4}, true, true, quality, false);
  }

  // Captures, codes and decodes; the viewer's PSNR against the capture.
  double send(const capture_t& c, std::int32_t change_type = change_incremental) {
    const auto frame = frame_of(c);
    tile_map_t dirty(width, height);
    dirty.mark_rect({0, c.dirty_top, width, c.dirty_bottom});
    frame_ref_t dropped;
    EXPECT_TRUE(detector_.process(frame, dropped, c.dirty_bottom > c.dirty_top ? &dirty : nullptr));
    EXPECT_TRUE(handle_.take_frame());
    const image_t image = handle_.lock_frame();
    const block_grid_t changed = handle_.changed_blocks();
    const block_grid_t moved = handle_.moved_blocks();
    moved_ = moved_ || handle_.move_offset() != move_offset_t{};
    const frame_input_t input{image,        changed.bytes,         moved.bytes, changed.columns,
                              changed.rows, handle_.move_offset(), {},          now_ms_};
    now_ms_ += 20;
    settings_.change_type = change_type;
    coder_.code_frame(input, settings_, [&](encoder_slice_t& coded, std::uint32_t count) {
      const app::test::bytes_t bytes = app::test::packet_bytes(
          app::frame_update_packet_t(0, static_cast<std::uint8_t>(count), 0, slice_update(coded)));
      auto packet = app::test::read_packet_as<app::frame_update_packet_t>(bytes);
      ASSERT_TRUE(packet);
      read_slice_update(packet->update, receiver_.slice);
      EXPECT_TRUE(
          receiver_.decoder.decode_slice(*receiver_.slice, receiver_.picture, receiver_.previous));
    });
    EXPECT_TRUE(receiver_.decoder.end_frame());
    const double psnr = test::psnr(receiver_.picture, image);
    handle_.unlock_frame();
    receiver_.previous.copy_pixels_from(receiver_.picture);
    return psnr;
  }

  bool moved() const { return moved_; }

 private:
  moved_region_detector_t moves_;
  frame_change_detector_t detector_;
  reader_capture_handle_t handle_;
  frame_coder_t coder_;
  encoder_settings_t settings_;
  test::receiver_t receiver_;
  std::uint64_t now_ms_ = 1000;
  bool moved_ = false;
};

struct quality_case_t {
  std::uint8_t level;
  std::uint32_t subsampling;
  double least_psnr;
};

class moved_picture_test : public testing::TestWithParam<quality_case_t> {
 protected:
  image_quality_t quality() const {
    return level_quality(GetParam().level, GetParam().subsampling);
  }
  double least() const { return GetParam().least_psnr; }
};

// Whole pictures, and pictures captured while being drawn (the rows drawn
// so far reported, the rest still as before), come out as captured.
TEST_P(moved_picture_test, the_viewer_shows_each_picture_as_captured) {
  road_t whole(quality());
  for (std::uint32_t seed : {21u, 22u, 23u, 24u, 21u}) {
    EXPECT_GE(whole.send({seed}), least()) << "seed " << seed;
  }
  std::srand(1);
  for (int drawn : {16, 144, 208}) {
    road_t road(quality());
    EXPECT_GE(road.send({21}), least());
    EXPECT_GE(road.send({22, 21, drawn, height, 0, drawn}), least()) << "drawn to " << drawn;
    EXPECT_GE(road.send({22, 0, 0, 0, drawn, height}), least()) << "drawn to " << drawn;
  }
}

// A capture that differs from the frame before outside its dirty rows (as
// the capture once grabbed) spoils the viewer's picture; the refresh the
// viewer can ask for repairs it.
TEST_P(moved_picture_test, a_refresh_repairs_a_spoiled_picture) {
  std::srand(1);
  road_t road(quality());
  road.send({21});
  // Rows 200 on still show 21; only the top 16 rows are reported.
  road.send({22, 21, 200, height, 0, 16});
  const double spoiled = road.send({22, 0, 0, 0, 16, height});
  EXPECT_TRUE(road.moved());
  const double refreshed = road.send({22}, change_everything);
  EXPECT_GE(refreshed, least()) << "spoiled picture at " << spoiled << " dB";
  EXPECT_GE(road.send({23}), least());
}

INSTANTIATE_TEST_SUITE_P(levels, moved_picture_test,
                         testing::Values(quality_case_t{9, subsampling_444, 99},
                                         quality_case_t{7, subsampling_420, 30}));

}  // namespace
}  // namespace imaging
