/*
 * Decodes a packet's slice and leaves in the packet the tiles it touched, for the frame step to
 * mark.
 */
#include "imaging/remote/frame_slice_decoder.h"

#include <algorithm>

namespace imaging {

bool frame_slice_decoder_t::decode_slice(image_packet_t& packet, image_t& plane1, image_t& plane0) {
  // Cleared first, so a failure leaves no tiles.
  packet.tiles.clear();
  if (!packet.slice) return false;
  decoder_slice_t& slice = *packet.slice;
  if (!decoder_.decode_slice(slice, plane1, plane0)) return false;
  packet.tiles.reserve(slice.count());
  for (std::uint32_t i = 0; i < slice.count(); ++i) {
    const coded_tile_t& tile = slice.record(i);
    // A cell in either mask counts: 0x0003 and 0x0010 give 0x0013.
    packet.tiles.push_back(
        {tile.column, tile.row, static_cast<std::uint16_t>(tile.keep_mask() | tile.change_mask())});
  }
  return true;
}

void frame_slice_decoder_t::resize(std::int32_t width, std::int32_t height) {
  // Cast unclamped, -1 would become 4294967295.
  decoder_.resize(static_cast<std::uint32_t>(std::max(width, 0)),
                  static_cast<std::uint32_t>(std::max(height, 0)));
}

}  // namespace imaging
