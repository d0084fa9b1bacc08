#pragma once
// The work of one frame, in the order the pipeline's stages run it: plan
// (change map, moves, lossy adaptation, tiles dealt out to slices), convert
// each slice, clear the map, code each slice, finish (grid, cache commit,
// statistics). The pipeline runs convert and code of different slices on
// several workers; `code_frame` runs everything on the caller's thread.

#include <cstdint>
#include <functional>
#include <span>

#include "imaging/encoder/encoder_epoch.h"
#include "imaging/encoder/encoder_settings.h"
#include "imaging/image/image.h"

namespace imaging {

// What the capture gives for a frame.
struct frame_input_t {
  image_t image;
  // One byte per 16 x 16 block, `columns` per row; moved holds the blocks
  // whose content came from `offset` away (destination blocks), or nothing.
  std::span<const std::uint8_t> changed;
  std::span<const std::uint8_t> moved;
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
  move_offset_t offset;
  // Changes per second of each change-map tile, row by row; empty when the
  // capture has none.
  std::span<const double> tile_rates;
  std::uint64_t now_ms = 0;
};

class frame_coder_t {
 public:
  explicit frame_coder_t(std::uint32_t slice_count) : epoch_(slice_count) {}

  encoder_epoch_t& epoch() { return epoch_; }
  encoder_slice_t& slice(std::uint32_t i) { return *epoch_.slices()[i]; }
  const encoder_statistics_t& statistics() const { return statistics_; }
  std::uint32_t slices_in_frame() const { return slices_in_frame_; }

  // Returns the slices in the frame; 0 when nothing is to be sent. The
  // epoch must be configured for the input's picture.
  std::uint32_t plan(const frame_input_t& input, const encoder_settings_t& snapshot);
  // When a tile the peer saw last in VP8 is due to be sent sharp (a plan
  // without changes then sends it); 0: the peer's picture is sharp.
  std::uint64_t refinement_due_ms();
  void convert(std::uint32_t part, const image_t& image);
  void converted();
  void code(std::uint32_t part);
  void finish();

  using slice_sink_t = std::function<void(encoder_slice_t& slice, std::uint32_t slices)>;
  // The whole frame; `sink` gets each coded slice. Returns the slice count.
  std::uint32_t code_frame(const frame_input_t& input, const encoder_settings_t& snapshot,
                           const slice_sink_t& sink);

 private:
  encoder_epoch_t epoch_;
  frame_settings_t settings_;
  std::uint32_t slices_in_frame_ = 0;
  block_counters_t counters_;
  encoder_statistics_t statistics_;
};

}  // namespace imaging
