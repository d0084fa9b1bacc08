/*
 * Waits by putting the event alone into a temporary wait set.
 */
#include "base/sync/event.h"

#include "base/sync/wait_set.h"

namespace base {

event_t::event_t() : logger_("event") {}

event_t::~event_t() = default;

std::int32_t event_t::wait_for(std::uint32_t milliseconds) {
  wait_set_t set(0);
  set.add(this, wait_set_t::readable | wait_set_t::error_condition, 0, "event");
  std::int32_t result = set.wait(milliseconds);
  if (result == wait_timed_out) return wait_timed_out;
  // Any result other than signalled or timed out is reported as an error.
  return result == wait_signalled ? wait_signalled : wait_error;
}

}  // namespace base
