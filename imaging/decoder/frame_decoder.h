#pragma once
// The controlling side's decoder of tile slices. Each slice is drawn into
// the viewport's picture (plane 1); blocks moved by the slice's first move
// offset are copied from the picture as the last frame left it (plane 0).
// The decoder keeps what the sender may refer to later: the plane stores,
// the tile state grid (which slots each tile position last showed), one
// pair of inflate streams per slice index and one VP8 stream per tile
// position. Stores and grid change only at `end_frame`.
//
// A slice is checked whole before anything is drawn: no more tiles than the
// grid has positions (nor in all slices of one frame together, so a frame
// leaves at most one picture of the announced size pending), tile positions
// inside the grids, slots inside the stores, the quality within its ranges,
// at most two move offsets; and its streams are inflated whole before any
// tile takes from them. A refused slice, or one whose streams are corrupt,
// is dropped (its stream bytes are still read when they can be, so the next
// slices stay in step) and `end_frame` reports false: the caller asks the
// peer to send the picture again. VP8 key frames must be 64 x 64 before
// libvpx sees them (it sizes its buffers by what a key frame claims).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "base/logging/logger.h"
#include "base/strings/geometry.h"
#include "base/wire/inflate_stream.h"
#include "imaging/coding/tile_grid.h"
#include "imaging/decoder/tile_store.h"
#include "imaging/encoder/frame_plan.h"
#include "imaging/image/image.h"
#include "imaging/vp8/vp8_codec.h"

namespace imaging {

// The decoder reads the same slice record the encoder fills.
using decoder_slice_t = encoder_slice_t;

// The quality bytes a slice may carry: subsampling 0 or 1, ybits 1..8,
// cbits 1..9 (at most 8 at 4:2:0).
bool valid_slice_quality(const image_quality_t& quality);

class frame_decoder_t {
 public:
  frame_decoder_t();
  ~frame_decoder_t();
  frame_decoder_t(const frame_decoder_t&) = delete;
  frame_decoder_t& operator=(const frame_decoder_t&) = delete;

  // False when the slice was dropped. `picture` and `previous` are distinct
  // pictures of the viewport's size and format.
  bool decode_slice(decoder_slice_t& slice, image_t& picture, const image_t& previous);
  // Records the frame's tiles in the grid and commits both stores. False
  // when a slice of the frame was dropped or a store did not commit cleanly.
  bool end_frame();
  // A new picture size: new grids and streams; the stores keep their planes.
  void resize(std::uint32_t width, std::uint32_t height);
  // Draws every tile position the grid knows from the stores.
  void redraw(image_t& picture);
  // Back to the constructed state.
  void reset_decoder();
  void set_night_mode(bool on);
  bool night_mode() const { return night_mode_; }
  // Blocks of 16 pixels of the last `resize`, one more each way.
  base::extent_t block_extent() const { return block_extent_; }
  std::int32_t quality_mismatches() const { return mismatches_.load(); }

  const luma_store_t& luma_store() const { return luma_store_; }
  const chroma_store_t& chroma_store() const { return chroma_store_; }
  const tile_state_grid_t* state_grid() const { return grid_.get(); }

 private:
  struct stream_pair_t {
    base::inflate_stream_t luma;
    base::inflate_stream_t chroma;
  };
  bool check_slice(const decoder_slice_t& slice);
  bool reserve_tiles(const decoder_slice_t& slice);
  stream_pair_t& stream_pair(std::uint8_t index);
  // Slices of one frame may decode on several threads at once: each call
  // inflates into buffers of its own.
  void inflate_slice(const decoder_slice_t& slice, stream_pair_t& streams,
                     std::vector<std::uint8_t>& luma, std::vector<std::uint8_t>& chroma);
  void decode_planes(coded_tile_t& tile, std::span<const std::uint8_t>& luma,
                     std::span<const std::uint8_t>& chroma);
  void base_planes(coded_tile_t& tile);
  void drain(stream_pair_t& streams, const decoder_slice_t& slice);
  void apply_moves(const decoder_slice_t& slice, image_t& picture, const image_t& previous);
  void draw_tiles(decoder_slice_t& slice, image_t& picture);
  void count_mismatch(const image_quality_t& stored, const image_quality_t& tile);

  base::logger_t logger_;
  luma_store_t luma_store_;
  chroma_store_t chroma_store_;
  std::mutex slices_mutex_;
  std::vector<tile_state_t> decoded_;
  std::size_t frame_tiles_ = 0;
  bool dropped_ = false;
  std::mutex streams_mutex_;
  std::vector<std::unique_ptr<stream_pair_t>> streams_;
  base::extent_t block_extent_;
  std::uint32_t vp8_columns_ = 0;
  std::uint32_t vp8_rows_ = 0;
  std::vector<std::unique_ptr<vp8_decoder_t>> vp8_;
  std::unique_ptr<tile_state_grid_t> grid_;
  std::atomic<std::int32_t> mismatches_{0};
  bool night_mode_ = false;
};

}  // namespace imaging
