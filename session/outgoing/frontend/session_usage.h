#pragma once
// The sessions' usage events into the application's usage reporter: the
// text's "key=value" pairs (';' between them) become the event's payload,
// and a report marked once goes in as the reporter's once-per-name report.

#include <cstdint>

#include "app/telemetry/usage_reporter.h"
#include "base/strings/string.h"
#include "session/outgoing/session_facts.h"

namespace app {

class session_usage_t final : public i_usage_events_t {
 public:
  explicit session_usage_t(usage_reporter_t& reporter) : reporter_(reporter) {}

  void report(std::uint8_t category_a, std::uint8_t category_b, const char* name,
              const base::string_t& text, bool once) override;

 private:
  usage_reporter_t& reporter_;
};

}  // namespace app
