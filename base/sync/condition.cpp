/*
 * Wraps a pthread condition so that waiting also hands over the owner and nesting count that
 * mutex_t keeps beside its native lock.
 */
#include "base/sync/condition.h"

#include <time.h>

#include <cerrno>

namespace base {

condition_t::condition_t() : logger_("condition") {
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  // Must be the clock wait_for() reads, as the deadline is an absolute time.
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&cond_, &attr);
  pthread_condattr_destroy(&attr);
}

condition_t::~condition_t() { pthread_cond_destroy(&cond_); }

void condition_t::check_owner(mutex_t& mutex) {
  // A nested hold would stay locked across the wait and block the signaller.
  if (!mutex.is_locked_by_caller() || mutex.lock_count_ != 1) {
    logger_.explode("Condition wait needs its mutex held exactly once (held %i times).",
                    mutex.is_locked_by_caller() ? mutex.lock_count_ : 0);
  }
}

void condition_t::wait(mutex_t& mutex) {
  check_owner(mutex);
  // Cleared while the lock is still held; otherwise the next thread to lock would find a non-zero
  // count and not be recorded as owner.
  std::int32_t count = mutex.release_owner();
  pthread_cond_wait(&cond_, mutex.native());
  mutex.restore_owner(count);
}

bool condition_t::wait_for(mutex_t& mutex, std::uint32_t milliseconds) {
  check_owner(mutex);
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  // Nanoseconds must stay below one second: 0.5 s plus 1700 ms gives 1200000000, carried to 2.2 s.
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  std::int32_t count = mutex.release_owner();
  int rc = pthread_cond_timedwait(&cond_, mutex.native(), &deadline);
  mutex.restore_owner(count);
  return rc != ETIMEDOUT;
}

void condition_t::signal() { pthread_cond_signal(&cond_); }

void condition_t::broadcast() { pthread_cond_broadcast(&cond_); }

}  // namespace base
