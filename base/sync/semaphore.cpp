/*
 * Wraps the platform semaphore and ends in the logger's explode when creation or an unlimited wait
 * fails.
 */
#include "base/sync/semaphore.h"

#include <cerrno>

namespace base {

semaphore_t::semaphore_t() : logger_("semaphore") {
  if (!semaphore_.ok()) logger_.explode("Could not create a semaphore (%d).", errno);
}

semaphore_t::~semaphore_t() = default;

void semaphore_t::post() { semaphore_.post(); }

void semaphore_t::wait() {
  if (!semaphore_.wait()) logger_.explode("Semaphore wait failed (%d).", errno);
}

bool semaphore_t::wait_for(std::uint32_t milliseconds) {
  // Multiplied in 64 bits; 32 bits would wrap from 4295 ms on.
  return semaphore_.wait_for(static_cast<std::uint64_t>(milliseconds) * 1000000ull);
}

}  // namespace base
