#pragma once
// What the remote image's two streams carry: the image stream's tile
// slices, picture sizes, monitor lists and stream controls, the cursor
// stream's shapes and controls, each numbered by its frame and the number
// of packets of that frame, as the session packets give them.

#include <cstdint>
#include <memory>
#include <vector>

#include "base/dispatch/sequenced_item.h"
#include "base/strings/geometry.h"
#include "imaging/cursor/cursor_image.h"
#include "imaging/decoder/frame_decoder.h"

namespace imaging {

// One 64 x 64 tile of a slice: its column and row and the 16 cells (bit
// 4 x row + column) it changed.
struct tile_cells_t {
  std::uint16_t column = 0;
  std::uint16_t row = 0;
  std::uint16_t changed = 0;
};

struct monitor_record_t {
  std::uint8_t flag = 0;            // the peer's current monitor
  base::rect_t rect;                // in the peer's desktop coordinates
  std::uint32_t scale_x = 1000000;  // millionths
  std::uint32_t scale_y = 1000000;
};

// Stream-control flags.
inline constexpr std::uint8_t stream_restart = 1;
inline constexpr std::uint8_t stream_on = 2;
inline constexpr std::uint8_t stream_off = 4;

class image_packet_t : public base::sequenced_item_t {
 public:
  enum class kind_t { tile_slice, image_size, monitor_list, stream_control, cursor_shape };

  image_packet_t(kind_t kind, std::uint8_t frame, std::uint8_t frame_size)
      : kind(kind), frame(frame), frame_size(frame_size) {}
  std::uint8_t generation() const override { return frame; }
  std::uint8_t generation_size() const override { return frame_size; }
  // The coded slice's records and buffers, the lists and the packet itself.
  std::uint64_t held_bytes() const override {
    std::uint64_t bytes = sizeof(*this) + tiles.capacity() * sizeof(tile_cells_t) +
                          monitors.capacity() * sizeof(monitor_record_t);
    if (slice) {
      bytes += std::uint64_t{slice->capacity()} * sizeof(slice->record(0));
      for (std::size_t i = 0; i < 3; ++i) bytes += slice->out(i).capacity();
    }
    return bytes;
  }

  kind_t kind;
  std::uint8_t frame;
  std::uint8_t frame_size;
  std::uint8_t viewport = 0;  // slices and sizes
  // Tile slices: the coded slice, and the tiles it changed (filled in by
  // the decoder).
  std::shared_ptr<decoder_slice_t> slice;
  std::vector<tile_cells_t> tiles;
  base::extent_t size;                     // picture sizes
  std::vector<monitor_record_t> monitors;  // monitor lists
  std::uint8_t control_flags = 0;          // stream controls
  cursor_ref_t cursor;                     // cursor shapes, as received
};

using image_packet_ref_t = base::auto_acquire_t<image_packet_t>;

}  // namespace imaging
