#pragma once
// For tests that feed a remote screen: a picture with a noisy rectangle on
// a blank one, coded into the tile slices a peer would send, each as a
// 0x0b packet.

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "imaging/decoder/decoder_test_util.h"
#include "imaging/encoder/encoder_test_util.h"
#include "imaging/wire/slice_wire.h"
#include "protocol/peer/desktop_packets.h"

namespace app::test {

struct coded_frame_t {
  imaging::image_t picture;
  std::vector<frame_update_packet_t> slices;
};

inline coded_frame_t coded_frame(std::int32_t w, std::int32_t h, std::uint32_t seed) {
  imaging::frame_coder_t coder(2);
  imaging::encoder_settings_t settings;
  settings.suspended = false;
  settings.quality = imaging::level_quality(9, imaging::subsampling_444);
  settings.lossy_detection = false;
  coder.epoch().reconfigure({w, h, imaging::format_bgrx, w * 4}, true, true, settings.quality,
                            false);
  const imaging::image_t before = imaging::test::blank_picture(w, h);
  coded_frame_t out;
  out.picture = imaging::test::copy_of(before);
  std::mt19937 engine(seed);
  imaging::test::noise_rect(out.picture, 10, 5, 70, 50, engine);
  const imaging::test::block_changes_t changes =
      imaging::test::compare_blocks(before, out.picture, {});
  imaging::frame_input_t input;
  input.image = out.picture;
  input.changed = changes.changed;
  input.moved = changes.moved;
  input.columns = changes.columns;
  input.rows = changes.rows;
  coder.code_frame(input, settings, [&](imaging::encoder_slice_t& slice, std::uint32_t count) {
    out.slices.emplace_back(2, static_cast<std::uint8_t>(count), 0, imaging::slice_update(slice));
  });
  return out;
}

}  // namespace app::test
