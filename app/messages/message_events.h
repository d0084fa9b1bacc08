#pragma once
// The user's actions on a message that the relay learns of: show (0),
// accept (1) and decline (2), each sent only when the message's report
// flags hold its bit, as a client event whose text is a small JSON object.

#include <cstdint>

#include "base/strings/string.h"

namespace app {

enum message_event_t : std::uint8_t {
  message_event_show = 0,
  message_event_accept = 1,
  message_event_decline = 2,
};

// The kind of the relay's client event packet (0x31) that carries the JSON.
inline constexpr std::uint32_t message_client_event_kind = 2;

// "evt_show", "evt_accept", "evt_decline"; "[unknown]" above 2.
const char* message_event_name(std::uint8_t event);

// {"client_event_type":"cet_msg_sys","event":...,"channel":N,"language":...,
// "tracking_id":...,"tq_version":...[,"ms_since_shown":N]} without white
// space; the milliseconds only for events other than show. Texts are escaped
// for JSON, so a server's quotes cannot break the object.
base::string_t message_client_event_json(std::uint8_t event, std::uint32_t channel,
                                         const base::string_t& language,
                                         const base::string_t& tracking_id,
                                         const base::string_t& version,
                                         std::uint64_t ms_since_shown);

// The text inside JSON quotes: '"', '\' and control characters escaped.
base::string_t json_escaped(const base::string_t& text);

}  // namespace app
