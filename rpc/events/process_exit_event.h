#pragma once
// A waitable that becomes readable once a process of the machine has ended.
// Where the kernel has pidfd_open the event waits on the process's pidfd
// (no polling, and a reused pid can never look alive); elsewhere a shared
// watcher thread, made and joined on demand, compares each watched
// process's start time every millisecond.

#include <cstdint>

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
  std::uint64_t start_time_ = 0;
};

// The number of events the watcher thread serves, 0 when it does not run (tests).
std::size_t process_watcher_entries();
// Makes new events use the watcher thread even where pidfds exist (tests).
void set_process_watcher_forced(bool forced);

}  // namespace quiver
