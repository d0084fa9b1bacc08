#pragma once
// A condition variable over base::mutex_t whose timed waits run on the
// monotonic clock. The caller holds the mutex exactly once while waiting.

#include <pthread.h>

#include <cstdint>

#include "base/logging/logger.h"
#include "base/sync/mutex.h"

namespace base {

class condition_t {
 public:
  condition_t();
  ~condition_t();
  condition_t(const condition_t&) = delete;
  condition_t& operator=(const condition_t&) = delete;

  // Waits for a signal (or a spurious wake-up: callers test their predicate).
  void wait(mutex_t& mutex);
  // False when the time ran out.
  bool wait_for(mutex_t& mutex, std::uint32_t milliseconds);
  void signal();
  void broadcast();

 private:
  void check_owner(mutex_t& mutex);

  logger_t logger_;
  pthread_cond_t cond_;
};

}  // namespace base
