#include "base/sync/spinlock.h"

#include <sched.h>

namespace base {

namespace {

inline void cpu_relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield" ::: "memory");
#endif
}

}  // namespace

void spinlock_t::lock_contended() noexcept {
  // Spin on a plain read so that waiters do not bounce the cache line, and
  // hand the processor over once the holder seems to have been preempted.
  unsigned spins = 0;
  for (;;) {
    while (lock_.load(std::memory_order_relaxed) != 0) {
      if (++spins < 64) {
        cpu_relax();
      } else {
        sched_yield();
      }
    }
    if (!lock_.exchange(1, std::memory_order_acquire)) return;
  }
}

}  // namespace base
