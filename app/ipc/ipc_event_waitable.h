#pragma once
// The waits of an endpoint's workers.
//
// A mailbox's event as the workers of an event dispatcher wait on it: every
// worker polls the event's first descriptor, the one other processes
// signal. Left to itself a named event gives each worker a FIFO of its own,
// and the signals of another process (which knows only the first) would
// reach worker 0 alone, however long that worker is busy with something
// else.
// A signal may wake several workers; the first one consumes it and the
// others find nothing, which the endpoint's callbacks take in their stride.

#include <cstdint>

#include "base/sync/waitable.h"
#include "base/sync/wake_pipe.h"

namespace app {

class ipc_event_waitable_t : public base::waitable_t {
 public:
  explicit ipc_event_waitable_t(base::waitable_t* event) : event_(event) {}

  std::int32_t wait() override { return event_->wait(); }
  std::int32_t wait_for(std::uint32_t milliseconds) override {
    return event_->wait_for(milliseconds);
  }
  bool is_open() override { return event_->is_open(); }
  std::int32_t primary_fd() override { return event_->primary_fd(); }
  // Never blocks: the descriptor is non-blocking, and a byte another worker
  // took first is no error.
  void reset(std::uint32_t worker_index) override;
  void set_worker_count(std::uint32_t) override {}
  std::int32_t fd(std::uint32_t) override { return event_->primary_fd(); }

 private:
  base::waitable_t* event_;
};

// A wake pipe that every worker polls: a signal wakes whichever worker is
// free, never one picked in advance that a long handler keeps busy.
class ipc_shared_wake_t : public base::wake_pipe_t {
 public:
  void set_worker_count(std::uint32_t) override {}
};

}  // namespace app
