#pragma once
// Lets a wait set wait on a descriptor it does not own, such as a socket.
// Only the descriptor matters: the socket layer does its own waiting, so
// waiting on this object directly is not supported.

#include <cstdint>

#include "base/logging/logger.h"
#include "base/sync/waitable.h"

namespace base {

class fd_waitable_t : public waitable_t {
 public:
  fd_waitable_t();
  ~fd_waitable_t() override = default;

  void set_fd(std::int32_t fd) { fd_ = fd; }

  // Gives wait_error at once.
  std::int32_t wait() override;
  // A misuse: logged at level explode, which ends the process.
  std::int32_t wait_for(std::uint32_t milliseconds) override;
  bool is_open() override { return fd_ >= 0; }
  std::int32_t primary_fd() override { return fd_; }
  void reset(std::uint32_t) override {}
  void set_worker_count(std::uint32_t) override {}
  // Every worker waits on the one descriptor.
  std::int32_t fd(std::uint32_t) override { return fd_; }

 private:
  logger_t logger_;
  std::int32_t fd_ = -1;
};

}  // namespace base
