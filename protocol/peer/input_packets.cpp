#include "protocol/peer/input_packets.h"

#include "base/logging/logger.h"
#include "base/strings/geometry.h"

namespace app {
namespace {

base::logger_t& input_logger() {
  static base::logger_t logger("input");
  return logger;
}

// Four places, each its letter when its bit is set, else a blank.
base::string_t letters(std::uint32_t bits, const char* names, const std::uint32_t (&masks)[4]) {
  char text[5] = {' ', ' ', ' ', ' ', 0};
  for (int i = 0; i < 4; ++i) {
    if (bits & masks[i]) text[i] = names[i];
  }
  return base::string_t(text);
}

}  // namespace

key_packet_t::key_packet_t(std::uint8_t sequence, const key_event_t& event)
    : direction((event.flags & key_event_t::flag_key_up) ? 0 : 1), key_code(event.scan_code) {
  channel = sequence;
  modifiers = static_cast<std::uint8_t>((event.flags * 2) & 0x0e);
  if (event.extended) modifiers |= modifier_extended;
}

const char* key_packet_t::operation_name() const {
  switch (direction) {
    case 1:
      return "op_key_down";
    case 0:
      return "op_key_up";
    default:
      return "unknown";
  }
}

base::string_t key_packet_t::modifier_text() const {
  return letters(modifiers, "CNSE", {2, 4, 8, 1});
}

void key_packet_t::log() const {
  input_logger().info("%s key code %u [%s]", operation_name(), key_code, modifier_text().c_str());
}

key_event_packet_t::key_event_packet_t(std::uint8_t sequence, const key_event_t& key_event)
    : event(key_event) {
  channel = sequence;
  event.scan_code = 0;
  event.extended = 0;
}

base::string_t key_event_packet_t::flag_text() const {
  return letters(event.flags, "CNSU", {1, 2, 4, 8});
}

void key_event_packet_t::log() const {
  input_logger().info("%s key %u character 0x%x [%s]", key_event_kind_name(event.kind), event.key,
                      event.character, flag_text().c_str());
}

pointer_packet_t::pointer_packet_t(std::uint8_t sequence, std::uint16_t x, std::uint16_t y,
                                   std::int16_t wheel, std::uint32_t buttons)
    : x(x), y(y), wheel(wheel), buttons(buttons) {
  channel = sequence;
}

pointer_packet_t pointer_packet_t::relative_move(std::uint8_t sequence, std::int16_t wheel,
                                                 std::uint32_t buttons, std::int32_t dx,
                                                 std::int32_t dy) {
  pointer_packet_t packet(sequence, 0, 0, wheel, buttons);
  packet.dx = dx;
  packet.dy = dy;
  packet.relative = true;
  return packet;
}

std::uint16_t extended_pointer_packet_t::header_length() const {
  std::uint16_t length = 26;
  if (content_flags & content_precise) length += 8;
  if (content_flags & content_value_d) length += 4;
  return length;
}

std::uint16_t extended_pointer_packet_t::point_length() const {
  std::uint16_t length = 4;
  if (point_flags & point_x) length += 4;
  if (point_flags & point_y) length += 4;
  return length;
}

void extended_pointer_packet_t::add_point(const pointer_point_t& point) {
  for (pointer_point_t& known : points) {
    if (known.id == point.id) {
      known = point;
      return;
    }
  }
  points.append(point);
}

bool end_of_record(base::prot::data_reader_t& reader, std::uint32_t start, std::uint32_t length) {
  if (reader.failed()) return false;
  const std::uint64_t end = std::uint64_t{start} + length;
  const std::uint32_t at = reader.position();
  if (at > end || end > reader.size()) {
    reader.overrun();
    return false;
  }
  return reader.seek(static_cast<std::uint32_t>(end));
}

std::int32_t to_fixed_point(float value) {
  return base::geometry_detail::saturate(static_cast<double>(value) *
                                         extended_pointer_packet_t::fixed_one);
}

float from_fixed_point(std::int32_t value) { return static_cast<float>(value * 0.00006103515625); }

}  // namespace app
