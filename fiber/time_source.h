#pragma once
// Where the scheduler reads its time: a monotonic stopwatch normally, a
// clock moved by hand in tests, so that timer tests never depend on how fast
// the machine happens to be.

#include <atomic>
#include <cstdint>

#include "base/time/clock.h"

namespace fiber {

class i_time_source_t {
 public:
  virtual ~i_time_source_t() = default;
  // Microseconds since the source started.
  virtual std::int64_t elapsed_us() = 0;
};

class stopwatch_time_source_t : public i_time_source_t {
 public:
  std::int64_t elapsed_us() override { return stopwatch_.elapsed(); }

 private:
  base::stopwatch_t stopwatch_;
};

// Stands still until moved; any thread may move it.
class manual_time_source_t : public i_time_source_t {
 public:
  std::int64_t elapsed_us() override { return us_.load(); }
  void set_us(std::int64_t us) { us_.store(us); }
  void advance_ms(std::int64_t ms) { us_.fetch_add(ms * 1000); }
  void advance_us(std::int64_t us) { us_.fetch_add(us); }

 private:
  std::atomic<std::int64_t> us_{0};
};

}  // namespace fiber
