#include "imaging/remote/wire_packets.h"

#include <limits>

#include "imaging/wire/slice_wire.h"

namespace imaging {

image_packet_ref_t tile_packet_from(app::frame_update_packet_t& packet) {
  // A frame of no slices would never end.
  if (packet.kind == 0) return {};
  image_packet_ref_t item(
      new image_packet_t(image_packet_t::kind_t::tile_slice, packet.channel, packet.kind));
  item->viewport = packet.display_index;
  std::unique_ptr<decoder_slice_t> slice;
  read_slice_update(packet.update, slice);
  item->slice = std::shared_ptr<decoder_slice_t>(std::move(slice));
  return item;
}

image_packet_ref_t monitor_list_from(const app::display_list_packet_t& packet) {
  image_packet_ref_t item(
      new image_packet_t(image_packet_t::kind_t::monitor_list, packet.channel, 1));
  for (const app::display_record_t& display : packet.displays) {
    item->monitors.push_back({static_cast<std::uint8_t>(display.flag ? 1 : 0), display.rect,
                              display.scale_x, display.scale_y});
  }
  return item;
}

image_packet_ref_t image_size_from(const app::session_packet_0a_b_t& packet) {
  constexpr std::uint32_t most = std::numeric_limits<std::int32_t>::max();
  if (packet.first_value > most || packet.second_value > most) return {};
  image_packet_ref_t item(
      new image_packet_t(image_packet_t::kind_t::image_size, packet.channel, 1));
  item->viewport = packet.flag_byte;
  item->size = {static_cast<std::int32_t>(packet.first_value),
                static_cast<std::int32_t>(packet.second_value)};
  return item;
}

image_packet_ref_t cursor_shape_from(const app::cursor_packet_t& packet) {
  if (!packet.cursor) return {};
  cursor_ref_t shape = cursor_image_t::from_record(*packet.cursor);
  if (!shape) return {};
  image_packet_ref_t item(
      new image_packet_t(image_packet_t::kind_t::cursor_shape, packet.channel, 1));
  item->cursor = shape;
  return item;
}

}  // namespace imaging
