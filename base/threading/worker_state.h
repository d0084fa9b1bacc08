#pragma once
// Which worker threads are idle, busy or blocked, so that a signal wakes an
// idle worker when there is one. The event dispatcher owns the table and
// makes it the process's current one; wake pipes consult it.

#include <cstdint>
#include <memory>

#include "base/logging/logger.h"
#include "base/sync/mutex.h"

namespace base {

class worker_state_table_t {
 public:
  enum state_t : std::uint32_t { idle = 0, busy = 1, waiting = 2 };

  explicit worker_state_table_t(std::uint32_t count);
  ~worker_state_table_t();
  worker_state_table_t(const worker_state_table_t&) = delete;
  worker_state_table_t& operator=(const worker_state_table_t&) = delete;

  std::uint32_t count() const { return count_; }
  // The worker a signal should go to: the first idle one; otherwise, by
  // random draws, one that is blocked on another thread.
  std::uint32_t pick();
  // Indexes beyond the table are ignored.
  void set_busy(std::uint32_t index);
  void set_idle(std::uint32_t index);
  void set_waiting(std::uint32_t index, bool flag);
  std::uint32_t state(std::uint32_t index);

  // The process's current table; null until a dispatcher sets one.
  static worker_state_table_t* current();
  static void set_current(worker_state_table_t* table);

 private:
  void store(std::uint32_t index, std::uint32_t state);

  logger_t logger_;
  std::uint32_t count_;
  std::unique_ptr<std::uint32_t[]> states_;
  mutex_t lock_;
};

}  // namespace base
