#pragma once
// The remote screen from the controlled side's desktop component to the
// controlling side's remote image (displays, frame updates, cursor, visible
// area, screen state), and view choices and whiteboard drawing back.

#include <cstdint>

#include "base/containers/array.h"
#include "base/memory/acquirable.h"
#include "base/strings/geometry.h"
#include "protocol/peer/peer_packet.h"
#include "protocol/records/cursor_record.h"
#include "protocol/records/frame_update.h"

namespace app {

struct display_record_t {
  static constexpr std::uint32_t unit_scale = 1000000;  // 1.0 in millionths

  bool flag = false;
  base::rect_t rect;
  std::uint32_t scale_x = unit_scale;
  std::uint32_t scale_y = unit_scale;
};

// 0x08: the controlled side's monitors.
class display_list_packet_t : public channel_fields_packet_t<display_list_packet_t, 0x0800> {
 public:
  display_list_packet_t() = default;
  explicit display_list_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    std::uint32_t count = displays.size();
    io.u8(channel).count8(count);
    io.items(displays, count, [](auto& each, display_record_t& display) {
      each.boolean(display.flag)
          .i32(display.rect.left)
          .i32(display.rect.top)
          .i32(display.rect.right)
          .i32(display.rect.bottom);
    });
    if (count == 0 || !io.more()) return;
    for (display_record_t& display : displays) io.u32(display.scale_x).u32(display.scale_y);
  }

  base::data::array_t<display_record_t> displays;  // at most 255
};

// 0x09: the view the user selected.
class session_packet_09_t : public tqnet::fields_packet_t<session_packet_09_t, 0x0900> {
 public:
  explicit session_packet_09_t(std::uint8_t value) : value(value) {}
  explicit session_packet_09_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.u8(value);
  }
  std::uint8_t value = 0;
};

// 0x0a: two values and a flag byte of the desktop component or recorder.
class session_packet_0a_b_t : public channel_fields_packet_t<session_packet_0a_b_t, 0x0a00> {
 public:
  session_packet_0a_b_t(std::uint8_t sequence, std::uint32_t first, std::uint32_t second,
                        std::uint8_t flag)
      : first_value(first), second_value(second), flag_byte(flag) {
    channel = sequence;
  }
  explicit session_packet_0a_b_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.u8(channel).u32(first_value).u32(second_value).u8(flag_byte);
  }
  std::uint32_t first_value = 0;
  std::uint32_t second_value = 0;
  std::uint8_t flag_byte = 0;
};

// 0x0b (revision 1): one encoded screen update. Tiles are bit-packed: a
// tile right of the previous one in the same row leaves out its position,
// and the references travel only as far as their code needs.
class frame_update_packet_t : public channel_fields_packet_t<frame_update_packet_t, 0x0b01> {
 public:
  enum tile_bit_t : std::uint8_t { tile_follows = 1u << 6 };

  frame_update_packet_t(std::uint8_t stream, std::uint8_t kind, std::uint8_t display_index,
                        frame_update_t&& update);
  // Rejects more offset pairs than the record holds, and a tile count the
  // remaining bytes cannot hold.
  explicit frame_update_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  std::uint8_t channel_kind() const override { return kind; }

  // The code (0 to 5) that says which references travel.
  static std::uint8_t reference_code(std::uint16_t reference_a, std::uint16_t reference_b);

  template <class io_t>
  void fields(io_t& io);

  std::uint8_t kind = 0;
  std::uint8_t display_index = 0;
  frame_update_t update;

 private:
  void write_tiles(base::prot::data_writer_t& writer) const;
  void read_tiles(base::prot::data_reader_t& reader, std::uint32_t count);
  // An escape also when byte A is 0, which would otherwise read as one.
  bool needs_escape() const { return update.format.code != 0 || update.format.byte_a == 0; }
};

// 0x0c: the cursor shape and position; the channel byte sits inside the
// record's wire form.
class cursor_packet_t : public channel_fields_packet_t<cursor_packet_t, 0x0c00> {
 public:
  cursor_packet_t(std::uint8_t channel_byte, const base::auto_acquire_t<cursor_record_t>& record);
  explicit cursor_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    if constexpr (io_t::reading) {
      cursor = base::auto_acquire_t<cursor_record_t>(new cursor_record_t);
      if (!io.ok()) return;
      cursor->read_head(io.reader());
      io.u8(channel);
      if (io.ok()) cursor->read_tail(io.reader());
    } else {
      cursor->lock.lock();
      cursor->write_head(io.writer());
      io.u8(channel);
      cursor->write_tail(io.writer());
      cursor->lock.unlock();
    }
  }

  base::auto_acquire_t<cursor_record_t> cursor;
};

// 0x0d: the part of the remote screen that is visible.
class visible_area_packet_t : public tqnet::fields_packet_t<visible_area_packet_t, 0x0d00> {
 public:
  visible_area_packet_t() = default;
  explicit visible_area_packet_t(const base::rect_t& area) : has_area(true), area(area) {}
  explicit visible_area_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.boolean(has_area);
    if (has_area) io.var32(area.left).var32(area.top).var32(area.right).var32(area.bottom);
  }
  bool has_area = false;
  base::rect_t area;
};

// 0x14: a screen-state event with a kind; kind 2 carries a point.
class session_packet_14_b_t : public tqnet::fields_packet_t<session_packet_14_b_t, 0x1400> {
 public:
  session_packet_14_b_t(std::uint8_t kind, bool flag, const base::point_t& point = {})
      : kind(kind), flag(flag), point(point) {}
  explicit session_packet_14_b_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.u8(kind).boolean(flag);
    if (kind == 2) io.i32(point.x).i32(point.y);
  }
  std::uint8_t kind = 0;
  bool flag = false;
  base::point_t point;
};

// 0x1d: a kind and, for kind 1, a value.
class session_packet_1d_t : public tqnet::fields_packet_t<session_packet_1d_t, 0x1d00> {
 public:
  explicit session_packet_1d_t(std::uint32_t value) : value(value) {}
  explicit session_packet_1d_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.u8(kind);
    if (kind == 1) io.u32(value);
  }
  std::uint8_t kind = 1;
  std::uint32_t value = 0;
};

// 0x49: one signed byte (-1 from the desktop component and by default).
class session_packet_49_t : public tqnet::fields_packet_t<session_packet_49_t, 0x4900> {
 public:
  explicit session_packet_49_t(std::int8_t value = -1) : value(value) {}
  explicit session_packet_49_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.i8(value);
  }
  std::int8_t value = -1;
};

// 0x52: a flag and the two halves of a 64-bit value, 16 bits each.
class session_packet_52_t : public tqnet::fields_packet_t<session_packet_52_t, 0x5200> {
 public:
  session_packet_52_t(bool flag, std::uint64_t argument)
      : flag(flag),
        first_value(static_cast<std::uint16_t>(argument)),
        second_value(static_cast<std::uint16_t>(argument >> 32)) {}
  explicit session_packet_52_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.boolean(flag).u16(first_value).u16(second_value);
  }
  bool flag = false;
  std::uint16_t first_value = 0;
  std::uint16_t second_value = 0;
};

enum wb_draw_type_t : std::uint8_t {
  dt_none = 0,
  dt_freehand = 1,
  dt_line = 2,
  dt_rect = 3,
  dt_filled_rect = 4,
  dt_circle = 5,
  dt_filled_circle = 6,
  dt_arrow = 7,
  dt_filled_arrow = 8,
  dt_erase = 9,
  dt_clear_all = 10,
  dt_pointer = 11,
};

// 0x3c: a whiteboard stroke starts at the press position.
class whiteboard_stroke_start_packet_t
    : public tqnet::fields_packet_t<whiteboard_stroke_start_packet_t, 0x3c00> {
 public:
  whiteboard_stroke_start_packet_t(std::uint32_t settings_word, std::int32_t x, std::int32_t y)
      : x(x), y(y) {
    for (int i = 0; i < 4; ++i) settings[i] = static_cast<std::uint8_t>(settings_word >> (8 * i));
  }
  explicit whiteboard_stroke_start_packet_t(base::prot::data_reader_t& reader) {
    read_from(reader);
  }
  // The four bytes as the sender's word (lowest byte first).
  std::uint32_t settings_word() const {
    return settings[0] | settings[1] << 8 | settings[2] << 16 | std::uint32_t{settings[3]} << 24;
  }
  template <class io_t>
  void fields(io_t& io) {
    io.raw(settings).var32(x).var32(y);
  }
  std::uint8_t settings[4] = {};
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// 0x3d: the stroke ends.
class whiteboard_stroke_end_packet_t
    : public tqnet::fields_packet_t<whiteboard_stroke_end_packet_t, 0x3d00> {
 public:
  whiteboard_stroke_end_packet_t(std::int32_t x, std::int32_t y, bool flag)
      : x(x), y(y), flag(flag) {}
  explicit whiteboard_stroke_end_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.var32(x).var32(y).boolean(flag);
  }
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool flag = false;
};

// 0x3e: the drawing tool; the pointer tool travels as none.
class whiteboard_tool_packet_t : public tqnet::fields_packet_t<whiteboard_tool_packet_t, 0x3e00> {
 public:
  explicit whiteboard_tool_packet_t(wb_draw_type_t chosen)
      : tool(chosen == dt_pointer ? dt_none : chosen) {}
  explicit whiteboard_tool_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.u8(tool);
  }
  std::uint8_t tool = dt_none;
};

template <class io_t>
void frame_update_packet_t::fields(io_t& io) {
  std::uint32_t tile_count = update.tiles.size();
  io.u8(channel).u8(kind).u8(display_index).u32(tile_count).u8(update.format_byte);
  if constexpr (io_t::reading) {
    std::uint8_t first = 0;
    io.u8(first);
    if (first != 0) {
      update.format = {0, first, 0};
    } else {
      std::uint8_t escape_revision = 0;  // taken without a check
      std::uint8_t code = 0;
      io.u8(escape_revision).u8(code).u8(update.format.byte_a);
      update.format.code = code;
    }
  } else {
    if (needs_escape()) {
      io.u8(std::uint8_t{0}).u8(revision()).u8(static_cast<std::uint8_t>(update.format.code));
    }
    io.u8(update.format.byte_a);
  }
  io.u8(update.format.byte_b);
  std::uint8_t pair_count = static_cast<std::uint8_t>(update.pair_count < frame_update_t::max_pairs
                                                          ? update.pair_count
                                                          : frame_update_t::max_pairs);
  io.u8(pair_count);
  if constexpr (io_t::reading) {
    if (pair_count > frame_update_t::max_pairs) {
      io.fail();
      return;
    }
    update.pair_count = pair_count;
  }
  for (std::uint32_t i = 0; i < pair_count; ++i) {
    io.i32(update.pairs[i].first).i32(update.pairs[i].second);
  }
  if constexpr (io_t::reading) {
    if (io.ok()) read_tiles(io.reader(), tile_count);
  } else {
    write_tiles(io.writer());
  }
  io.buf(update.planes[0]).buf(update.planes[1]).buf(update.planes[2]);
}

}  // namespace app
