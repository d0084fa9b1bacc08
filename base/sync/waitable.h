#pragma once
// Anything a thread can wait for: wake pipes, events, named events, timers,
// descriptor holders. A waitable may be waited on by several workers at
// once, each through a descriptor of its own, chosen by worker index.

#include <cstdint>

namespace base {

// Results of wait and wait_for.
enum wait_result_t : std::int32_t {
  wait_signalled = 0,
  wait_timed_out = 1,
  wait_error = 2,
};

class waitable_t {
 public:
  virtual ~waitable_t() = default;

  // Without a time limit; result as wait_for.
  virtual std::int32_t wait() = 0;
  // 0 ms means no limit; gives a wait_result_t.
  virtual std::int32_t wait_for(std::uint32_t milliseconds) = 0;
  virtual bool is_open() = 0;
  // The descriptor of worker 0.
  virtual std::int32_t primary_fd() = 0;
  // Consumes the pending signal of that worker's descriptor after a wait
  // set saw it readable; never blocks.
  virtual void reset(std::uint32_t worker_index) = 0;
  // From now on one descriptor per worker.
  virtual void set_worker_count(std::uint32_t count) = 0;
  // The descriptor the given worker waits on.
  virtual std::int32_t fd(std::uint32_t worker_index) = 0;
};

}  // namespace base
