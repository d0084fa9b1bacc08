#pragma once
// An in-process event over one anonymous pipe that holds at most one byte:
// the descriptor is readable exactly while the event is signalled, and
// several signals before one reset count as one.

#include <atomic>

#include "base/logging/logger.h"
#include "rpc/core/event.h"

namespace quiver {

class pipe_event_t final : public object_t<i_event_t> {
 public:
  // resource_error when the pipe cannot be made.
  pipe_event_t();
  ~pipe_event_t() override;

  i_unknown_t* query_interface(const guid_t& id) override {
    return answer_event<pipe_event_t, i_event_t, i_waitable_t>(this, id);
  }
  std::int32_t fd() override { return read_fd_; }
  void reset() override;
  bool is_open() override { return read_fd_ >= 0 && write_fd_ >= 0; }
  void signal() override;

 private:
  base::logger_t logger_;
  // 0 clear, 1 a byte is (being) written. Signal claims it by compare-and-set
  // before writing, so racing signals write one byte.
  std::atomic<std::int32_t> signalled_{0};
  int read_fd_ = -1;
  int write_fd_ = -1;
};

}  // namespace quiver
