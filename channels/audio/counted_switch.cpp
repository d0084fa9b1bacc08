/*
 * Runs the getter and setter under the same lock as the count, so switching on and restoring
 * cannot interleave between threads.
 */
#include "channels/audio/counted_switch.h"

#include <mutex>

namespace app {

void counted_switch_t::acquire() {
  std::lock_guard<base::mutex_t> guard(lock_);
  if (count_++ > 0) return;
  saved_ = get_();
  set_(true);
}

void counted_switch_t::release() {
  std::lock_guard<base::mutex_t> guard(lock_);
  if (count_ == 0) return;
  if (--count_ == 0) set_(saved_);
}

std::int32_t counted_switch_t::holders() {
  std::lock_guard<base::mutex_t> guard(lock_);
  return count_;
}

}  // namespace app
