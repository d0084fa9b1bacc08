#include "app/messages/message_events.h"

namespace app {

const char* message_event_name(std::uint8_t event) {
  switch (event) {
    case message_event_show:
      return "evt_show";
    case message_event_accept:
      return "evt_accept";
    case message_event_decline:
      return "evt_decline";
    default:
      return "[unknown]";
  }
}

base::string_t json_escaped(const base::string_t& text) {
  base::string_t out;
  for (std::uint32_t i = 0; i < text.length(); ++i) {
    const auto c = static_cast<unsigned char>(text.at(i));
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20) {
      out += base::string_t::format("\\u%04x", static_cast<unsigned>(c));
    } else {
      const char one[2] = {static_cast<char>(c), '\0'};
      out += one;
    }
  }
  return out;
}

base::string_t message_client_event_json(std::uint8_t event, std::uint32_t channel,
                                         const base::string_t& language,
                                         const base::string_t& tracking_id,
                                         const base::string_t& version,
                                         std::uint64_t ms_since_shown) {
  base::string_t json = base::string_t::format(
      "{\"client_event_type\":\"cet_msg_sys\",\"event\":\"%s\",\"channel\":%u,\"language\":\"%s\","
      "\"tracking_id\":\"%s\",\"tq_version\":\"%s\"",
      message_event_name(event), channel, json_escaped(language).c_str(),
      json_escaped(tracking_id).c_str(), json_escaped(version).c_str());
  if (event != message_event_show) {
    json += base::string_t::format(",\"ms_since_shown\":%llu",
                                   static_cast<unsigned long long>(ms_since_shown));
  }
  json += "}";
  return json;
}

}  // namespace app
