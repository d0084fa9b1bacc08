#include "platform/clock_source.h"

#include <time.h>

namespace platform {

namespace {

// The one test seam: null outside tests.
std::atomic<const i_clock_source_t*> g_override{nullptr};

}  // namespace

std::uint64_t system_monotonic_us() {
  timespec ts{};
  // CLOCK_MONOTONIC cannot fail with a valid pointer; it stops during suspend.
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000u +
         static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

std::uint64_t monotonic_us() {
  if (const i_clock_source_t* source = g_override.load(std::memory_order_acquire)) {
    return source->now_us();
  }
  return system_monotonic_us();
}

scoped_clock_source_t::scoped_clock_source_t(const i_clock_source_t& source)
    : previous_(g_override.exchange(&source, std::memory_order_acq_rel)) {}

scoped_clock_source_t::~scoped_clock_source_t() {
  g_override.store(previous_, std::memory_order_release);
}

}  // namespace platform
