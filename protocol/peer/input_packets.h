#pragma once
// Keyboard and pointer input from the controlling side, and the feedback
// and pointer position of the controlled side. Most classes begin with a
// sequence byte that is also their channel id; the sender takes it from a
// counter of its own (one for keyboard, one for pointer packets).

#include <cstdint>

#include "base/containers/array.h"
#include "base/strings/string.h"
#include "protocol/peer/peer_packet.h"
#include "protocol/records/key_event.h"

namespace app {

// 0x0e: a key stroke translated to a scan code, for peers without the
// record-based keyboard.
class key_packet_t : public channel_fields_packet_t<key_packet_t, 0x0e00> {
 public:
  enum modifier_t : std::uint8_t { modifier_extended = 1 };

  key_packet_t(std::uint8_t sequence, const key_event_t& event);
  explicit key_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u8(channel).u8(direction).u8(key_code).u8(modifiers);
  }

  // "op_key_down", "op_key_up" or "unknown".
  const char* operation_name() const;
  // Four places: "C" (bit 1), "N" (bit 2), "S" (bit 3), "E" (bit 0), blank
  // for a clear bit.
  base::string_t modifier_text() const;
  void log() const;

  std::uint8_t direction = 0;  // 1 down, 0 up
  std::uint8_t key_code = 0;
  std::uint8_t modifiers = 0;
};

// 0x1e: the whole key event, for peers with capability "keyboard2".
class key_event_packet_t : public channel_fields_packet_t<key_event_packet_t, 0x1e00> {
 public:
  key_event_packet_t(std::uint8_t sequence, const key_event_t& event);
  explicit key_event_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u8(channel).u8(event.kind).u16(event.key).u16(event.flags).u32(event.character);
  }

  // Four places: "C" (bit 0), "N" (bit 1), "S" (bit 2), "U" (bit 3).
  base::string_t flag_text() const;
  void log() const;

  // Scan code and extended flag do not travel.
  key_event_t event;
};

// 0x4e: a whole text typed at once.
class text_input_packet_t : public channel_fields_packet_t<text_input_packet_t, 0x4e00> {
 public:
  text_input_packet_t(std::uint8_t sequence, const base::string_t& text) : text(text) {
    channel = sequence;
  }
  explicit text_input_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u8(channel).u32(value).str(text);
  }

  std::uint32_t value = 0;
  base::string_t text;
};

// 0x0f: a keyboard signal without further fields; sent on queue 0.
class session_packet_0f_t : public channel_fields_packet_t<session_packet_0f_t, 0x0f00> {
 public:
  explicit session_packet_0f_t(std::uint8_t sequence) { channel = sequence; }
  explicit session_packet_0f_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u8(channel);
  }
};

// 0x10: a pointer event. Older peers send x, y and the sequence byte only.
class pointer_packet_t : public channel_fields_packet_t<pointer_packet_t, 0x1000> {
 public:
  pointer_packet_t(std::uint8_t sequence, std::uint16_t x, std::uint16_t y, std::int16_t wheel,
                   std::uint32_t buttons);
  // A relative movement: x = y = 0.
  static pointer_packet_t relative_move(std::uint8_t sequence, std::int16_t wheel,
                                        std::uint32_t buttons, std::int32_t dx, std::int32_t dy);
  explicit pointer_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u16(x).u16(y);
    if constexpr (io_t::reading) {
      has_sequence = false;
      if (io.ok() && io.reader().remaining() == 1) {
        io.u8(channel);
        has_sequence = true;
        return;
      }
    }
    if (!io.more()) return;
    io.i16(wheel).var32(buttons);
    if (io.more()) {
      io.u8(channel);
      if constexpr (io_t::reading) has_sequence = true;
    }
    if (io.more()) io.var32(dx).var32(dy).boolean(relative);
  }

  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::int16_t wheel = 0;
  std::uint32_t buttons = 0;
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  bool relative = false;
  // Read: the sender gave a sequence byte (the shortest forms have none).
  bool has_sequence = true;
};

// One point of an extended pointer event. The key is local: receivers use
// it to merge points.
struct pointer_point_t {
  std::uint32_t key = 0;
  std::uint32_t id = 0;
  float x = 0;
  float y = 0;
};

// 0x44: a pointer event with precise coordinates and a point list (touch
// and pen). Its header and point records carry their lengths, so fields a
// later sender adds are skipped.
class extended_pointer_packet_t
    : public channel_fields_packet_t<extended_pointer_packet_t, 0x4400> {
 public:
  enum content_flag_t : std::uint8_t {
    content_precise = 0x0a,  // any of these: precise x and y follow
    content_value_d = 0x0f,  // any of these: value d follows
  };
  enum point_flag_t : std::uint32_t { point_x = 1u << 0, point_y = 1u << 1 };
  static constexpr float fixed_one = 16384.0f;

  extended_pointer_packet_t() = default;
  explicit extended_pointer_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  // The sequence byte stays as it was built.
  void set_channel_id(std::uint32_t) override {}

  // What the writer puts into the two length fields.
  std::uint16_t header_length() const;
  std::uint16_t point_length() const;

  // Appends a point, or overwrites the values of the one with its id.
  void add_point(const pointer_point_t& point);

  template <class io_t>
  void fields(io_t& io);

  std::uint8_t kind = 0;  // 2: multi-point
  std::uint8_t sub_kind = 0;
  std::uint32_t state = 0;
  std::uint8_t content_flags = 0;
  std::int32_t value_a = 0;
  std::uint32_t value_b = 0;
  std::uint32_t value_c = 0;
  std::uint32_t point_flags = 0;
  float precise_x = 0;
  float precise_y = 0;
  std::uint32_t value_d = 0;
  base::data::array_t<pointer_point_t> points;

  // At most this many points travel (the count is one byte).
  static constexpr std::uint32_t max_points = 255;
};

// Ends a record read from `start` that states `length` bytes: reading past
// them fails the reader, bytes left unread are skipped. False when the
// reader failed.
bool end_of_record(base::prot::data_reader_t& reader, std::uint32_t start, std::uint32_t length);

// A coordinate as fixed point (x 16384, truncated toward zero); values
// beyond the 32-bit range are clamped, NaN is 0.
std::int32_t to_fixed_point(float value);
float from_fixed_point(std::int32_t value);

// 0x1c: the input status of the controlled side's keyboard and pointer.
class input_feedback_packet_t : public tqnet::fields_packet_t<input_feedback_packet_t, 0x1c00> {
 public:
  explicit input_feedback_packet_t(std::uint32_t status) : status(status) {}
  explicit input_feedback_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u32(status);
  }

  std::uint32_t status = 0;
};

// 0x13: the pointer position on the remote screen.
class cursor_position_packet_t : public tqnet::fields_packet_t<cursor_position_packet_t, 0x1300> {
 public:
  cursor_position_packet_t(std::int32_t x, std::int32_t y, bool flag) : x(x), y(y), flag(flag) {}
  explicit cursor_position_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.var32(x).var32(y).boolean(flag);
  }

  std::int32_t x = 0;
  std::int32_t y = 0;
  bool flag = false;
};

template <class io_t>
void extended_pointer_packet_t::fields(io_t& io) {
  std::uint16_t header = header_length();
  io.u8(channel).u16(header);
  std::uint32_t start = 0;
  if constexpr (io_t::reading) start = io.reader().position();
  std::uint8_t count =
      static_cast<std::uint8_t>(points.size() < max_points ? points.size() : max_points);
  io.u8(kind).u8(sub_kind).u32(state).u8(content_flags).i32(value_a).u32(value_b).u8(count);
  io.u32(value_c).u32(point_flags);
  if (content_flags & content_precise) {
    std::int32_t fixed_x = to_fixed_point(precise_x);
    std::int32_t fixed_y = to_fixed_point(precise_y);
    io.i32(fixed_x).i32(fixed_y);
    if constexpr (io_t::reading) {
      precise_x = from_fixed_point(fixed_x);
      precise_y = from_fixed_point(fixed_y);
    }
  }
  if (content_flags & content_value_d) io.u32(value_d);
  std::uint16_t length = point_length();
  io.u16(length);
  if constexpr (io_t::reading) {
    if (!io.ok() || !end_of_record(io.reader(), start, header)) return;
    points.clear();
  }
  for (std::uint32_t i = 0; i < count && io.ok(); ++i) {
    pointer_point_t point;
    if constexpr (!io_t::reading) point = points[i];
    std::uint32_t point_start = 0;
    if constexpr (io_t::reading) point_start = io.reader().position();
    std::int32_t fixed_x = to_fixed_point(point.x);
    std::int32_t fixed_y = to_fixed_point(point.y);
    io.u32(point.id);
    if (point_flags & point_x) io.i32(fixed_x);
    if (point_flags & point_y) io.i32(fixed_y);
    if constexpr (io_t::reading) {
      if (!io.ok() || !end_of_record(io.reader(), point_start, length)) return;
      if (point_flags & point_x) point.x = from_fixed_point(fixed_x);
      if (point_flags & point_y) point.y = from_fixed_point(fixed_y);
      add_point(point);
    }
  }
}

}  // namespace app
