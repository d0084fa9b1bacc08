#include "service/handler/message_event_reporter.h"

#include <utility>

#include "app/messages/message_events.h"

namespace app {

message_event_reporter_t::message_event_reporter_t(connected_t connected, send_t send,
                                                   base::string_t version, clock_t wall_clock_us)
    : connected_(std::move(connected)),
      send_(std::move(send)),
      version_(std::move(version)),
      clock_(std::move(wall_clock_us)) {}

void message_event_reporter_t::report(std::uint8_t event, std::uint32_t channel,
                                      const base::string_t& language,
                                      const base::string_t& tracking_id) {
  if (!connected_ || !connected_()) return;
  const std::uint64_t now = clock_();
  std::uint64_t ms = 0;
  auto found = shown_.begin();
  while (found != shown_.end() && found->channel != channel) ++found;
  if (event == message_event_show) {
    if (found != shown_.end()) {
      found->time_us = now;
    } else {
      shown_.push_back({channel, now});
    }
  } else if (found != shown_.end()) {
    ms = (now - found->time_us) / 1000;
  } else {
    log_.warning("Event %s of channel %u without an earlier show", message_event_name(event),
                 channel);
  }
  const base::string_t json =
      message_client_event_json(event, channel, language, tracking_id, version_, ms);
  log_.info("Message event %s, tracking id \"%s\"", message_event_name(event), tracking_id.c_str());
  log_.debug("Client event %s", json.c_str());
  send_(message_client_event_kind, json);
}

}  // namespace app
