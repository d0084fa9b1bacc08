#pragma once
// In-app message traffic between a role process's message system and the
// service. No revision bytes.

#include <cstdint>

#include "base/error/result.h"
#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "protocol/session/field_helpers.h"

namespace app {

// 0x35: asks for the current message of a channel.
class message_request_packet_t : public tqnet::fields_packet_t<message_request_packet_t, 0x3500> {
 public:
  message_request_packet_t(const base::string_t& text, std::uint16_t number, std::uint32_t channel,
                           const base::auto_blob_t& token)
      : text(text), number(number), channel(channel), token(token) {}
  explicit message_request_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.str(text).str(second_text).u16(number).u32(channel).u64(value).buf(token);
  }

  base::string_t text;
  base::string_t second_text;
  std::uint16_t number = 0;
  std::uint32_t channel = 0;
  std::uint64_t value = 0;
  // The account token: never logged.
  base::auto_blob_t token;
};

// 0x47: what the user did with a message.
class message_event_packet_t : public tqnet::fields_packet_t<message_event_packet_t, 0x4700> {
 public:
  message_event_packet_t(std::uint8_t type, std::uint32_t value, const base::string_t& message,
                         const base::string_t& text, const base::string_t& second_text)
      : type(type), value(value), message(message), text(text), second_text(second_text) {}
  explicit message_event_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  // Whether the channel's event flags let an event of `type` be sent: type
  // 0 needs bit value 1, type 1 bit value 2, type 2 bit value 4.
  static bool enabled(std::uint32_t event_flags, std::uint8_t type) {
    return type <= 2 && (event_flags & (1u << type)) != 0;
  }

  template <class io_t>
  void fields(io_t& io) {
    io.u8(type).u32(value).str(message).str(text).str(second_text);
  }

  std::uint8_t type = 0;
  std::uint32_t value = 0;
  base::string_t message;
  base::string_t text;
  base::string_t second_text;
};

// 0x56: a channel notice.
class message_notice_packet_t : public tqnet::fields_packet_t<message_notice_packet_t, 0x5600> {
 public:
  message_notice_packet_t(std::uint64_t value, std::uint32_t second_value)
      : value(value), second_value(second_value) {}
  explicit message_notice_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u64(value).u32(second_value);
  }

  std::uint64_t value = 0;
  std::uint32_t second_value = 0;
};

// 0x36: one message, or on a failed result the channel and a count only.
class message_packet_t : public tqnet::fields_packet_t<message_packet_t, 0x3600> {
 public:
  static constexpr std::uint64_t flag_first_time = 1;
  static constexpr std::uint64_t flag_second_time = 2;
  static constexpr std::uint64_t flag_text_g = 8;
  static constexpr std::uint64_t flag_text_content = 16;

  explicit message_packet_t(const result_t& result = {}) : result(result) {}
  explicit message_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.rec(result);
    if (!result_is_success(result)) {
      io.u32(channel).u32(count);
      return;
    }
    io.u64(flags).u32(channel).str(text_a).u32(count).str(text_b).str(text_c);
    io.u16(version).u8(kind);
    if (kind == 0 || kind == 2) {
      // Text A travels a second time; a reader reads it into the same field.
      io.str(text_d).str(text_a).u32(first_number).u32(second_number);
      if (kind == 0) io.u32(third_number);
    }
    if (kind == 1 || kind == 2) {
      if (flags & flag_text_content) {
        io.str(content_text);
      } else {
        io.buf(content);
      }
    }
    io.str(text_e).u32(count).u32(number_e).u32(number_f).str(text_f);
    if (flags & flag_first_time) io.u64(first_time);
    if (flags & flag_second_time) io.u64(second_time);
    io.u16(first_small).u16(second_small).u32(number_f);
    if (flags & flag_text_g) io.str(text_g);
  }

  result_t result;
  std::uint64_t flags = 0;
  std::uint32_t channel = 0;
  base::string_t text_a;
  std::uint32_t count = 0;
  base::string_t text_b;
  base::string_t text_c;
  std::uint16_t version = 0;
  std::uint8_t kind = 0;
  base::string_t text_d;
  std::uint32_t first_number = 0;
  std::uint32_t second_number = 0;
  std::uint32_t third_number = 0;
  base::auto_blob_t content;    // picture bytes
  base::string_t content_text;  // in their place with flag 16
  base::string_t text_e;
  std::uint32_t number_e = 0;
  std::uint32_t number_f = 0;
  base::string_t text_f;
  std::uint64_t first_time = 0;
  std::uint64_t second_time = 0;
  std::uint16_t first_small = 0;
  std::uint16_t second_small = 0;
  base::string_t text_g;
};

}  // namespace app
