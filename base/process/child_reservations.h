#pragma once
// Children whose exit status belongs to a waiter of their own (a system
// tool run for its answer), kept apart from the process's reapers, which
// would otherwise take every ended child. Async-signal-safe: a reaper runs
// in a signal handler.
//
// A spawner announces the spawn first (spawn_pending_t), then reserves the
// pid it got; a reaper peeks at an ended child without taking it and
// leaves it while a spawn is pending or its pid is reserved.

#include <sys/types.h>

namespace base {

class spawn_pending_t {
 public:
  spawn_pending_t();
  ~spawn_pending_t();
  spawn_pending_t(const spawn_pending_t&) = delete;
  spawn_pending_t& operator=(const spawn_pending_t&) = delete;
};

// False when every slot is taken (the waiter then races the reapers).
bool reserve_child(pid_t pid);
// After the waiter took the child's status.
void release_child(pid_t pid);

// Reaps ended children that nobody reserved, at most `limit`; the number
// reaped. Leaves the rest (and stops) at the first reserved or possibly
// reserved one.
int reap_unreserved_children(int limit = 1024);

}  // namespace base
