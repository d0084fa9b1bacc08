#pragma once
// Messages a fiber sets aside while it waits for one particular message.
// They go back to the end of the fiber's mailbox, in their order, when the
// stash is reposted or destroyed; a message that arrived meanwhile from the
// ordering source of a set-aside one moves behind them, so that each
// source's messages keep their order.

#include "base/logging/logger.h"
#include "fiber/message_queue.h"
#include "fiber/msg.h"

namespace fiber {

class fiber_t;

class deferred_messages_t {
 public:
  // For the current fiber.
  deferred_messages_t();
  explicit deferred_messages_t(fiber_t* fiber);
  ~deferred_messages_t();
  deferred_messages_t(const deferred_messages_t&) = delete;
  deferred_messages_t& operator=(const deferred_messages_t&) = delete;

  void defer(const msg_ref_t& msg);
  // Posts everything set aside back to the fiber, in order.
  void repost();
  std::uint32_t count() const { return queue_.count(); }

 private:
  base::logger_t logger_;
  fiber_t* fiber_;
  message_queue_t queue_;
};

}  // namespace fiber
