#include "base/process/child_reservations.h"

#include <sys/wait.h>

#include <array>
#include <atomic>
#include <cerrno>

namespace base {

namespace {

constexpr std::size_t slot_count = 64;

// Process-wide by nature: the reapers are signal handlers.
std::atomic<int> pending_spawns{0};
std::array<std::atomic<pid_t>, slot_count> reserved{};

bool is_reserved(pid_t pid) {
  for (const std::atomic<pid_t>& slot : reserved)
    if (slot.load(std::memory_order_acquire) == pid) return true;
  return false;
}

}  // namespace

spawn_pending_t::spawn_pending_t() { pending_spawns.fetch_add(1, std::memory_order_acq_rel); }
spawn_pending_t::~spawn_pending_t() { pending_spawns.fetch_sub(1, std::memory_order_acq_rel); }

bool reserve_child(pid_t pid) {
  if (pid <= 0) return false;
  for (std::atomic<pid_t>& slot : reserved) {
    pid_t empty = 0;
    if (slot.compare_exchange_strong(empty, pid, std::memory_order_acq_rel)) return true;
  }
  return false;
}

void release_child(pid_t pid) {
  for (std::atomic<pid_t>& slot : reserved) {
    pid_t held = pid;
    if (slot.compare_exchange_strong(held, 0, std::memory_order_acq_rel)) return;
  }
}

int reap_unreserved_children(int limit) {
  const int saved_errno = errno;
  int reaped = 0;
  while (reaped < limit) {
    siginfo_t info{};
    if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno == EINTR) continue;
      break;
    }
    const pid_t pid = info.si_pid;
    if (pid == 0) break;  // none has ended
    // Looked at after the peek: a spawn announced before it may be this one.
    if (pending_spawns.load(std::memory_order_acquire) > 0 || is_reserved(pid)) break;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) ++reaped;
  }
  errno = saved_errno;
  return reaped;
}

}  // namespace base
