#pragma once
// The screen-recording component's commands and state (0x7b) and its
// recording records (0x7c). Neither writes a revision byte.

#include <cstdint>

#include "base/process/process.h"
#include "base/strings/geometry.h"
#include "base/strings/string.h"
#include "protocol/session/field_helpers.h"

namespace app {

// 0x7b.
//
// Receiver check (service core, session host): the user field names the
// console user the command is for. The service must take it from the IPC
// peer's socket credentials (or check it against them), never act for the
// uid in the packet alone.
class screen_recording_packet_t : public tqnet::fields_packet_t<screen_recording_packet_t, 0x7b00> {
 public:
  static constexpr std::uint8_t type = type_id;

  // Commands handed to the recording audio source.
  enum kind_t : std::uint8_t {
    kind_recording_audio_off = 9,
    kind_recording_audio_on = 10,
    kind_microphone_off = 11,
    kind_microphone_on = 12,
  };

  // Every field empty but the command.
  explicit screen_recording_packet_t(std::uint8_t command = 0) : command(command) {}
  explicit screen_recording_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  std::uint8_t kind() const { return command; }

  template <class io_t>
  void fields(io_t& io) {
    io.u32(value).u8(command).str(text_a).str(text_b).str(text_c).u32(number).u8(option);
    rect_fields(io, first_rect).u64(item);
    rect_fields(io, second_rect).upid(process).u32(user).boolean(flag);
  }

  std::uint32_t value = 0;
  std::uint8_t command = 0;
  base::string_t text_a;
  base::string_t text_b;
  base::string_t text_c;
  std::uint32_t number = 0;
  std::uint8_t option = 0;
  base::rect_t first_rect;
  std::uint64_t item = 0;
  base::rect_t second_rect;
  base::upid_t process;
  std::uint32_t user = 0;
  bool flag = false;
};

// 0x7c.
class recording_record_packet_t : public tqnet::fields_packet_t<recording_record_packet_t, 0x7c00> {
 public:
  recording_record_packet_t(std::uint32_t value, std::uint64_t item, std::uint8_t option,
                            const base::rect_t& rect, std::uint64_t second_item,
                            const base::string_t& text)
      : value(value),
        item(item),
        option(option),
        rect(rect),
        second_item(second_item),
        text(text) {}
  explicit recording_record_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u32(value).u64(item).u8(option);
    rect_fields(io, rect).u64(second_item).str(text);
  }

  std::uint32_t value = 0;
  std::uint64_t item = 0;
  std::uint8_t option = 0;
  base::rect_t rect;
  std::uint64_t second_item = 0;
  base::string_t text;
};

}  // namespace app
