#pragma once
// The session packets of the remote screen as the remote image's stream
// items: 0x0b tile slices (frame number, slices in the frame, viewport),
// 0x08 monitor lists, 0x0a picture sizes (frame number, width, height,
// viewport) and 0x0c cursor shapes, each alone in its frame but for the
// slices. Null when a packet names nothing usable.

#include "imaging/remote/image_packet.h"
#include "protocol/peer/desktop_packets.h"

namespace imaging {

// Takes over the update's buffers.
image_packet_ref_t tile_packet_from(app::frame_update_packet_t& packet);
image_packet_ref_t monitor_list_from(const app::display_list_packet_t& packet);
image_packet_ref_t image_size_from(const app::session_packet_0a_b_t& packet);
image_packet_ref_t cursor_shape_from(const app::cursor_packet_t& packet);

}  // namespace imaging
