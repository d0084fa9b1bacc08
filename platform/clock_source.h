#pragma once
// Monotonic time in microseconds. The clock does not advance while the
// machine is suspended. Tests replace the source with scoped_clock_source_t.

#include <atomic>
#include <cstdint>

namespace platform {

class i_clock_source_t {
 public:
  virtual ~i_clock_source_t() = default;
  virtual std::uint64_t now_us() const = 0;
};

// The current monotonic time, from the installed override when there is one.
std::uint64_t monotonic_us();

// The system's monotonic clock, whatever override is installed.
std::uint64_t system_monotonic_us();

// Installs `source` for every thread of the process for its lifetime, and puts
// back what was installed before. The source must outlive the override;
// overrides nest and are undone in reverse order.
class scoped_clock_source_t {
 public:
  explicit scoped_clock_source_t(const i_clock_source_t& source);
  ~scoped_clock_source_t();
  scoped_clock_source_t(const scoped_clock_source_t&) = delete;
  scoped_clock_source_t& operator=(const scoped_clock_source_t&) = delete;

 private:
  const i_clock_source_t* previous_;
};

// A source that moves only when told to; safe to advance from any thread.
class manual_clock_source_t : public i_clock_source_t {
 public:
  explicit manual_clock_source_t(std::uint64_t start_us = 1'000'000) : now_(start_us) {}
  std::uint64_t now_us() const override { return now_.load(std::memory_order_acquire); }
  void set_us(std::uint64_t now) { now_.store(now, std::memory_order_release); }
  void advance_us(std::uint64_t delta) { now_.fetch_add(delta, std::memory_order_acq_rel); }
  void advance_ms(std::uint64_t delta) { advance_us(delta * 1000); }

 private:
  std::atomic<std::uint64_t> now_;
};

}  // namespace platform
