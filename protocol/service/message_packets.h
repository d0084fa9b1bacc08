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
  message_request_packet_t(const base::string_t& language, const base::string_t& id,
                           std::uint16_t dpi, std::uint32_t channel, const base::auto_blob_t& token)
      : language(language), message_id(id), dpi(dpi), channel(channel), token(token) {}
  explicit message_request_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.str(language).str(message_id).u16(dpi).u32(channel).u64(value).buf(token);
  }

  base::string_t language;
  base::string_t message_id;  // of the message held, for a "not modified" answer
  std::uint16_t dpi = 0;
  std::uint32_t channel = 0;
  std::uint64_t value = 0;
  // The account token: never logged.
  base::auto_blob_t token;
};

// 0x47: what the user did with a message.
class message_event_packet_t : public tqnet::fields_packet_t<message_event_packet_t, 0x4700> {
 public:
  message_event_packet_t(std::uint8_t event, std::uint32_t channel, const base::string_t& id,
                         const base::string_t& language, const base::string_t& tracking_id)
      : event(event),
        channel(channel),
        message_id(id),
        language(language),
        tracking_id(tracking_id) {}
  explicit message_event_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  // Whether a message's report flags let `event` be sent: 0 (show) needs
  // bit 0, 1 (accept) bit 1, 2 (decline) bit 2.
  static bool enabled(std::uint64_t report_flags, std::uint8_t event) {
    return event <= 2 && (report_flags & (std::uint64_t{1} << event)) != 0;
  }

  template <class io_t>
  void fields(io_t& io) {
    io.u8(event).u32(channel).str(message_id).str(language).str(tracking_id);
  }

  std::uint8_t event = 0;
  std::uint32_t channel = 0;
  base::string_t message_id;
  base::string_t language;
  base::string_t tracking_id;
};

// 0x56: a channel notice.
class message_notice_packet_t : public tqnet::fields_packet_t<message_notice_packet_t, 0x5600> {
 public:
  message_notice_packet_t(std::uint64_t value, std::uint32_t channel)
      : value(value), channel(channel) {}
  explicit message_notice_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u64(value).u32(channel);
  }

  std::uint64_t value = 0;  // not used by the receiver
  std::uint32_t channel = 0;
};

// 0x36: one message, or on a failed result the channel and the seconds
// until its refresh only.
class message_packet_t : public tqnet::fields_packet_t<message_packet_t, 0x3600> {
 public:
  static constexpr std::uint64_t flag_display_flags = 1;
  static constexpr std::uint64_t flag_report_flags = 2;
  static constexpr std::uint64_t flag_properties = 8;
  static constexpr std::uint64_t flag_image_name = 16;

  explicit message_packet_t(const result_t& result = {}) : result(result) {}
  explicit message_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.rec(result);
    if (!result_is_success(result)) {
      io.u32(channel).u32(refresh_seconds);
      return;
    }
    io.u64(flags).u32(channel).str(text).u32(refresh_seconds).str(message_id).str(language);
    io.u16(extra_u16).u8(type);
    if (type == 0 || type == 2) {
      // The text travels a second time; a reader keeps the later copy.
      io.str(title).str(text).u32(title_color).u32(text_color);
      if (type == 0) io.u32(background_color);
    }
    if (type == 1 || type == 2) {
      if (flags & flag_image_name) {
        io.str(image_name);
      } else {
        io.buf(image);
      }
    }
    io.str(url).u32(refresh_seconds).u32(extra_u32).u32(display_seconds).str(tracking_id);
    if (flags & flag_display_flags) io.u64(display_flags);
    if (flags & flag_report_flags) io.u64(report_flags);
    io.u16(extra_u16_b).u16(extra_u16_c).u32(display_seconds);
    if (flags & flag_properties) io.str(properties);
  }

  result_t result;
  std::uint64_t flags = 0;
  std::uint32_t channel = 0;
  base::string_t text;
  std::uint32_t refresh_seconds = 0;
  base::string_t message_id;
  base::string_t language;
  std::uint16_t extra_u16 = 0;
  std::uint8_t type = 0;
  base::string_t title;
  std::uint32_t title_color = 0;
  std::uint32_t text_color = 0;
  std::uint32_t background_color = 0;
  base::auto_blob_t image;    // PNG bytes
  base::string_t image_name;  // in their place with flag 16: fetched by name
  base::string_t url;
  std::uint32_t extra_u32 = 0;
  std::uint32_t display_seconds = 0;
  base::string_t tracking_id;
  std::uint64_t display_flags = 0;
  std::uint64_t report_flags = 0;
  std::uint16_t extra_u16_b = 0;
  std::uint16_t extra_u16_c = 0;
  base::string_t properties;
};

}  // namespace app
