#pragma once
// A monotonic stopwatch in microseconds, and a position clock in milliseconds
// that can be paused, sought and run faster or slower than real time.

#include <cstdint>

namespace base {

class stopwatch_t {
 public:
  stopwatch_t() : start_(now()) {}
  ~stopwatch_t() = default;

  // The monotonic time in microseconds.
  static std::int64_t now();

  // Starts counting again; gives the new start time.
  std::int64_t restart() {
    start_ = now();
    return start_;
  }
  std::int64_t elapsed() const { return now() - start_; }
  std::int64_t elapsed_into(std::int64_t& out) const {
    out = elapsed();
    return out;
  }
  std::int64_t start() const { return start_; }

 private:
  std::int64_t start_;
};

// Not thread-safe: one owner drives it.
class scaled_clock_t {
 public:
  explicit scaled_clock_t(bool paused = false) : paused_(paused) {}

  // Milliseconds of position.
  std::int64_t position() const;
  double rate() const { return rate_; }
  bool is_paused() const { return paused_; }

  // Each change first books the time run so far at the old settings, so the
  // position stays continuous.
  void set_rate(double rate);
  void set_paused(bool paused);
  void pause() { set_paused(true); }
  void resume() { set_paused(false); }
  // Jumps to `position_ms`; paused and rate stay.
  void seek(std::int64_t position_ms);
  // Back to 0 and running.
  void reset();

 private:
  std::int64_t run_since_restart() const;
  void fold();

  stopwatch_t stopwatch_;
  std::int64_t accumulated_ = 0;
  double rate_ = 1.0;
  bool paused_;
};

}  // namespace base
