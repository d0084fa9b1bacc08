#pragma once
// The test relay's in-app message server: a message per channel answering
// the message requests (0x2F rev 3, answered by 0x30 rev 3): success with
// the message, "not modified" (29) when the request names the message's
// id, "not found" (23) for a channel without one. It records every request
// with its attachment (the account token). Its own encoding, from the
// packet tables.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "testing/relay_wire.h"

namespace testing {

struct relay_message_spec_t {
  std::uint32_t channel = 0;
  std::string id;
  std::uint16_t extra_u16 = 0;
  std::uint8_t type = 0;  // 0 text, 1 image, 2 image and text
  std::string title, text;
  std::uint32_t title_color = 0, text_color = 0, background_color = 0;
  // Types 1 and 2: the image by name (fetched as a blob) or its bytes.
  std::string image_name;
  bytes_t image;
  std::string url;
  std::uint32_t refresh_seconds = 0;
  std::uint32_t extra_u32 = 0;
  std::string tracking_id;
  bool send_display_flags = true;
  std::uint64_t display_flags = 0;
  bool send_report_flags = true;
  std::uint64_t report_flags = 0;
  std::uint16_t extra_u16_b = 0, extra_u16_c = 0;
  std::uint32_t display_seconds = 0;
  std::string properties;  // sent when not empty
};

struct relay_message_request_t {
  std::uint64_t value = 0;
  std::string language;
  std::string id;
  std::uint32_t channel = 0;
  std::uint16_t dpi = 0;
  bytes_t attachment;
  std::uint8_t code = 0;  // what it was answered with
};

class message_server_t {
 public:
  void set_message(const relay_message_spec_t& message) { messages_[message.channel] = message; }
  void remove_message(std::uint32_t channel) { messages_.erase(channel); }
  // The whole 0x30 packet (type byte first) for a 0x2F.
  bytes_t answer(const bytes_t& request, const bytes_t& attachment);
  std::vector<relay_message_request_t> requests() const { return requests_; }

 private:
  std::map<std::uint32_t, relay_message_spec_t> messages_;
  std::vector<relay_message_request_t> requests_;
};

// The body of a message: the 0x30 fields after the code.
bytes_t relay_message_fields(const relay_message_spec_t& message);

// A client event (0x31): kind and text; false for another packet.
bool read_client_event(const bytes_t& packet, std::uint32_t& kind, std::string& text);

}  // namespace testing
