#pragma once
// A tile slice as the frame update packet (0x0b revision 1) carries it: the
// slice index in the packet's format byte, the quality as its format
// descriptor (subsampling, ybits, cbits), the move offsets, per tile its
// flags, position, masks and slots, and the luma, chroma and VP8 buffers.
// The packet's frame number, slice count and display index are the
// caller's.

#include <memory>

#include "imaging/encoder/frame_plan.h"
#include "protocol/records/frame_update.h"

namespace imaging {

// Copies the slice's tiles and buffers.
app::frame_update_t slice_update(const encoder_slice_t& slice);

// Refills `slice` from a received update (taking over its buffers), making
// a larger slice when the update holds more tiles. Nothing is checked here:
// the decoder checks what the slice names before using it.
void read_slice_update(app::frame_update_t& update, std::unique_ptr<encoder_slice_t>& slice);

}  // namespace imaging
