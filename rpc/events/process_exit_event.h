#pragma once
// A waitable that becomes readable once a process of the machine has ended.
// Where the kernel has pidfd_open the event waits on the process's pidfd
// (no polling, and a reused pid can never look alive); elsewhere a shared
// watcher thread, made and joined on demand, compares each watched
// process's start time at the base watcher's rate.

#include <cstdint>
#include <optional>

#include "rpc/core/event.h"

namespace quiver {

class process_exit_event_t final : public object_t<i_waitable_t> {
 public:
  explicit process_exit_event_t(std::uint32_t pid);
  ~process_exit_event_t() override;

  std::int32_t fd() override;
  void reset() override;
  bool is_open() override { return pid_ != 0; }
  std::uint32_t pid() const { return pid_; }
  // Whether a watcher thread serves this event (no pidfd).
  bool polled() const { return static_cast<bool>(inner_); }

 private:
  std::uint32_t pid_;
  int pidfd_ = -1;
  event_ref_t inner_;
};

enum class process_verdict_t { alive, ended, unknown };
struct process_watch_t {
  process_verdict_t verdict;
  // The process's start time, once known.
  std::optional<std::uint64_t> start_time;
};
// What /proc says of a watched process: ended when it is gone, a zombie or
// another process under the pid; unknown when its stat cannot be read for
// another reason (retried, never taken for an end).
process_watch_t watched_process_state(std::uint32_t pid, std::optional<std::uint64_t> start_time);

// The number of events the watcher thread serves, 0 when it does not run (tests).
std::size_t process_watcher_entries();
// Makes new events use the watcher thread even where pidfds exist (tests).
void set_process_watcher_forced(bool forced);
// The watcher thread's pass interval (tests); 0 restores the default.
void set_process_watcher_interval(std::int64_t milliseconds);

}  // namespace quiver
