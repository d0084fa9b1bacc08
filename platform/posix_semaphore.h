#pragma once
// A counting semaphore whose timed waits run on the monotonic clock, so that
// setting the wall clock neither shortens nor stretches a wait.

#include <semaphore.h>

#include <cstdint>

namespace platform {

class posix_semaphore_t {
 public:
  // Count 0. `ok` tells whether the system created it (errno when not).
  posix_semaphore_t();
  ~posix_semaphore_t();
  posix_semaphore_t(const posix_semaphore_t&) = delete;
  posix_semaphore_t& operator=(const posix_semaphore_t&) = delete;

  bool ok() const { return ok_; }
  void post();
  // Waits for a post; false only when the system fails.
  bool wait();
  // Waits at most `nanoseconds`; true when a post was taken.
  bool wait_for(std::uint64_t nanoseconds);

 private:
  sem_t sem_;
  bool ok_;
};

}  // namespace platform
