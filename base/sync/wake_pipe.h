#pragma once
// A waitable made of pipes: a signal writes one byte, the waiter's reset
// reads it. In per-worker mode each worker has a pipe of its own and a
// signal goes to one worker only, an idle one when there is one.

#include <pthread.h>

#include <cstdint>
#include <memory>

#include "base/logging/logger.h"
#include "base/sync/waitable.h"

namespace base {

class worker_state_table_t;

class wake_pipe_t : public waitable_t {
 public:
  wake_pipe_t();
  ~wake_pipe_t() override;
  wake_pipe_t(const wake_pipe_t&) = delete;
  wake_pipe_t& operator=(const wake_pipe_t&) = delete;

  // Any thread; signals before the waiter's reset coalesce into one.
  void signal();

  // A bare wake pipe cannot be waited on by itself: fatal.
  std::int32_t wait() override;
  std::int32_t wait_for(std::uint32_t milliseconds) override;
  bool is_open() override { return true; }
  std::int32_t primary_fd() override;
  void reset(std::uint32_t worker_index) override;
  void set_worker_count(std::uint32_t count) override;
  std::int32_t fd(std::uint32_t worker_index) override;

  // The number of pipes (1 until set_worker_count asks for more).
  std::uint32_t pipe_count();

 private:
  struct pipe_t {
    int read_fd = -1;
    int write_fd = -1;
    bool signalled = false;
  };
  void open_pipe(pipe_t& pipe);
  static void close_pipe(pipe_t& pipe);

  logger_t logger_;
  std::unique_ptr<pipe_t[]> pipes_;
  std::uint32_t count_ = 1;
  pthread_mutex_t lock_;
  bool per_worker_ = false;
  worker_state_table_t* table_ = nullptr;
};

}  // namespace base
