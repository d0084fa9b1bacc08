#pragma once
// One in-app message of a channel: built from the service's reply (0x36),
// kept by the message system, stored between runs as one record text, and
// copied out to the windows and sessions that show or use it.

#include <cstdint>

#include "app/messages/text_map.h"
#include "base/memory/blob.h"
#include "base/strings/string.h"

namespace app {

class message_packet_t;

struct app_message_t {
  // A request is on its way, or the message is asked for at the next occasion.
  static constexpr std::uint64_t pending = ~std::uint64_t{0};
  // Seconds until a refresh: 0 from the relay means this many, and no
  // message waits longer than the cap.
  static constexpr std::uint64_t default_refresh_seconds = 14400;
  static constexpr std::uint64_t max_refresh_seconds = 604800;
  // The settings text of incoming sessions.
  static constexpr std::uint32_t settings_channel = 104;

  base::string_t id;
  base::string_t language;
  std::uint32_t channel = 0;
  std::uint32_t background_color = 0;  // 0xAARRGGBB; 0: none given
  std::uint32_t title_color = 0;
  std::uint32_t text_color = 0;
  std::uint16_t extra_u16 = 0;
  std::uint32_t type = 0;  // 0 text, 1 image, 2 image and text
  base::string_t title;
  base::string_t text;
  base::string_t image_uri;  // fetched by name through the service
  base::auto_blob_t image;   // PNG bytes
  base::string_t url;
  std::uint64_t refresh_at = 0;     // microseconds since 1970
  std::uint64_t display_flags = 0;  // bit 0: closes when clicked; bit 1: close button
  std::uint64_t report_flags = 0;   // bit 0 show, bit 1 accept, bit 2 decline
  std::uint32_t extra_u32 = 0;
  std::uint32_t display_seconds = 0;
  std::uint16_t extra_u16_b = 0;
  std::uint16_t extra_u16_c = 0;
  base::string_t tracking_id;
  text_map_t properties{',', '='};

  // The record of a successful reply, due again `refresh_at_for` its seconds.
  static app_message_t from_reply(const message_packet_t& reply, std::uint64_t now_us);
  static std::uint64_t refresh_at_for(std::uint32_t seconds, std::uint64_t now_us);

  bool needs_refresh(std::uint64_t now_us) const;
  bool is_displayable() const;

  // One line, pieces joined by ","; the image travels as a file of its own.
  base::string_t to_text() const;
  // Throws base::exception_t "unexpected end of data" for too few pieces and
  // base::strconv_exception_t for a number that does not convert.
  static app_message_t from_text(const base::string_t& text);
};

// Texts placed whole into a record text: "%", ",", ";" and control bytes
// as "%" and two hex digits, so that neither the record nor the stored list
// is cut inside them; NUL bytes, which no text of ours holds, are dropped.
base::string_t escape_record_piece(const base::string_t& text);
base::string_t unescape_record_piece(const base::string_t& text);

}  // namespace app
