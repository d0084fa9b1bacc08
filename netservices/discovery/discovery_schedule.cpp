/*
 * Moves a timer through its phases against one running count; a phase just taken starts the timer
 * before its limit is checked.
 */
#include "netservices/discovery/discovery_schedule.h"

namespace app {

bool discovery_schedule_t::next() {
  ++count_;
  if (interval_ms_ != 0 && count_ < limit_) {
    timer_.start(interval_ms_);
    return true;
  }
  if (phases_.empty()) return false;
  interval_ms_ = phases_.front().interval_ms;
  limit_ = phases_.front().limit;
  phases_.pop_front();
  timer_.start(interval_ms_);
  return true;
}

}  // namespace app
