#pragma once
// One link's reporter of in-app message events (0x47): the time each
// channel's message was shown on this link, and the client event the relay
// gets for every event. Used only on the link's fiber.

#include <cstdint>
#include <functional>
#include <list>

#include "base/logging/logger.h"
#include "base/strings/string.h"

namespace app {

class message_event_reporter_t {
 public:
  // Whether there is a main relay connection: without one nothing is
  // reported or recorded.
  using connected_t = std::function<bool()>;
  // Hands the JSON to the relay connection as a client event of `kind`.
  using send_t = std::function<void(std::uint32_t kind, const base::string_t& json)>;
  using clock_t = std::function<std::uint64_t()>;

  message_event_reporter_t(connected_t connected, send_t send, base::string_t version,
                           clock_t wall_clock_us);

  void report(std::uint8_t event, std::uint32_t channel, const base::string_t& language,
              const base::string_t& tracking_id);

 private:
  struct shown_t {
    std::uint32_t channel;
    std::uint64_t time_us;
  };
  base::logger_t log_{"message_events"};
  connected_t connected_;
  send_t send_;
  base::string_t version_;
  clock_t clock_;
  std::list<shown_t> shown_;
};

}  // namespace app
