#include "protocol/peer/desktop_packets.h"

#include <utility>

namespace app {
namespace {

constexpr std::uint16_t none = frame_tile_t::no_reference;

// Kinds with bit 0 carry nothing after their position; kinds with bits 1
// and 2 carry no references.
bool has_values(std::uint32_t kind) { return (kind & 1) == 0; }
bool has_references(std::uint32_t kind) { return has_values(kind) && (kind & 6) != 6; }

}  // namespace

frame_update_packet_t::frame_update_packet_t(std::uint8_t stream, std::uint8_t kind,
                                             std::uint8_t display_index, frame_update_t&& update)
    : kind(kind), display_index(display_index), update(std::move(update)) {
  channel = stream;
}

std::uint8_t frame_update_packet_t::reference_code(std::uint16_t reference_a,
                                                   std::uint16_t reference_b) {
  if (reference_a == 0) return reference_b != none ? 0 : 1;
  if (reference_a != none) return 2;
  if (reference_b == 0) return 3;
  if (reference_b == none) return 4;
  return 5;
}

void frame_update_packet_t::write_tiles(base::prot::data_writer_t& writer) const {
  std::uint32_t previous_column = 0xFFFFFFFFu;
  std::uint32_t previous_row = 0;
  for (const frame_tile_t& tile : update.tiles) {
    const bool follows = tile.column == previous_column + 1 && tile.row == previous_row;
    const std::uint8_t code = reference_code(tile.reference_a, tile.reference_b);
    writer.write_u8(
        static_cast<std::uint8_t>((follows ? tile_follows : 0) | (tile.kind & 7) << 3 | code));
    if (!follows) {
      writer.write_u16(tile.column);
      writer.write_u16(tile.row);
    }
    previous_column = tile.column;
    previous_row = tile.row;
    if (!has_values(tile.kind)) continue;
    if (has_references(tile.kind)) {
      if (code == 2) writer.write_u16(tile.reference_a);
      if (code == 0 || code == 2 || code == 5) writer.write_u16(tile.reference_b);
    }
    writer.write_u16(static_cast<std::uint16_t>(tile.value1));
    writer.write_u16(static_cast<std::uint16_t>(tile.value2));
  }
}

void frame_update_packet_t::read_tiles(base::prot::data_reader_t& reader, std::uint32_t count) {
  update.tiles = {};
  // Every tile takes at least its header byte: a count beyond the bytes
  // left is refused before anything is allocated.
  if (count > reader.remaining()) {
    reader.overrun();
    return;
  }
  std::uint32_t previous_column = 0xFFFFFFFFu;
  std::uint32_t previous_row = 0;
  for (std::uint32_t i = 0; i < count && !reader.failed(); ++i) {
    std::uint8_t header = 0;
    reader.read_u8(header);
    frame_tile_t tile;
    tile.kind = header >> 3 & 7;
    if (header & tile_follows) {
      tile.column = static_cast<std::uint16_t>(previous_column + 1);
      tile.row = static_cast<std::uint16_t>(previous_row);
    } else {
      reader.read_u16(tile.column);
      reader.read_u16(tile.row);
    }
    previous_column = tile.column;
    previous_row = tile.row;
    const std::uint8_t code = header & 7;
    if (has_references(tile.kind) && code <= 5) {
      switch (code) {
        case 0:
          reader.read_u16(tile.reference_b);
          break;
        case 1:
          break;
        case 2:
          reader.read_u16(tile.reference_a);
          reader.read_u16(tile.reference_b);
          break;
        case 3:
          tile.reference_a = none;
          tile.reference_b = 0;
          break;
        case 4:
          tile.reference_a = none;
          tile.reference_b = none;
          break;
        case 5:
          tile.reference_a = none;
          reader.read_u16(tile.reference_b);
          break;
      }
    }
    if (has_values(tile.kind)) {
      std::uint16_t value = 0;
      reader.read_u16(value);
      tile.value1 = value;
      reader.read_u16(value);
      tile.value2 = value;
    }
    if (!reader.failed()) update.tiles.append(tile);
  }
}

cursor_packet_t::cursor_packet_t(std::uint8_t channel_byte,
                                 const base::auto_acquire_t<cursor_record_t>& record) {
  channel = channel_byte;
  if (!record) {
    cursor = base::auto_acquire_t<cursor_record_t>(new cursor_record_t);
    return;
  }
  record->lock.lock();
  cursor = record;
  record->lock.unlock();
}

}  // namespace app
