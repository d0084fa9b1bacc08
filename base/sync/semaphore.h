#pragma once
// Completion hand-over between threads: post signals once, a wait takes one
// signal. Timed waits run on the monotonic clock.

#include <cstdint>

#include "base/logging/logger.h"
#include "platform/posix_semaphore.h"

namespace base {

class semaphore_t {
 public:
  semaphore_t();
  ~semaphore_t();
  semaphore_t(const semaphore_t&) = delete;
  semaphore_t& operator=(const semaphore_t&) = delete;

  void post();
  void wait();
  // True when a post was taken within the time; 0 ms only tests.
  bool wait_for(std::uint32_t milliseconds);

 private:
  logger_t logger_;
  platform::posix_semaphore_t semaphore_;
};

}  // namespace base
