#pragma once
// An auto-reset event: signal wakes one wait, which consumes the signal.

#include <cstdint>

#include "base/logging/logger.h"
#include "base/sync/wake_pipe.h"

namespace base {

class event_t : public waitable_t {
 public:
  event_t();
  ~event_t() override;

  void signal() { pipe_.signal(); }

  std::int32_t wait() override { return wait_for(0); }
  // 0 ms waits without limit; gives a wait_result_t.
  std::int32_t wait_for(std::uint32_t milliseconds) override;
  bool is_open() override { return pipe_.is_open(); }
  std::int32_t primary_fd() override { return pipe_.primary_fd(); }
  void reset(std::uint32_t worker_index) override { pipe_.reset(worker_index); }
  void set_worker_count(std::uint32_t count) override { pipe_.set_worker_count(count); }
  std::int32_t fd(std::uint32_t worker_index) override { return pipe_.fd(worker_index); }

 private:
  logger_t logger_;
  wake_pipe_t pipe_;
};

}  // namespace base
