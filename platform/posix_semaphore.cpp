#include "platform/posix_semaphore.h"

#include <time.h>

#include <cerrno>

namespace platform {

posix_semaphore_t::posix_semaphore_t() : sem_{}, ok_(sem_init(&sem_, 0, 0) == 0) {}

posix_semaphore_t::~posix_semaphore_t() {
  if (ok_) sem_destroy(&sem_);
}

void posix_semaphore_t::post() {
  if (ok_) sem_post(&sem_);
}

bool posix_semaphore_t::wait() {
  if (!ok_) return false;
  while (sem_wait(&sem_) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool posix_semaphore_t::wait_for(std::uint64_t nanoseconds) {
  if (!ok_) return false;
  if (nanoseconds == 0) return sem_trywait(&sem_) == 0;
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  constexpr std::uint64_t ns_per_s = 1000000000ull;
  std::uint64_t ns = static_cast<std::uint64_t>(deadline.tv_nsec) + nanoseconds % ns_per_s;
  deadline.tv_sec += static_cast<time_t>(nanoseconds / ns_per_s + ns / ns_per_s);
  deadline.tv_nsec = static_cast<long>(ns % ns_per_s);
  // The deadline is absolute, so a wait interrupted by a signal resumes
  // without stretching the total.
  while (sem_clockwait(&sem_, CLOCK_MONOTONIC, &deadline) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace platform
