#pragma once
// A repeating timer whose callback runs on the main thread, through the
// process's main queue. set and cancel may come from any thread.

#include <cstdint>

#include "base/functional/ret_method.h"
#include "base/sync/mutex.h"
#include "base/time/duration.h"
#include "platform/main_queue.h"

namespace base {

class simple_timer_t {
 public:
  explicit simple_timer_t(const ret_method_t<void>& callback,
                          platform::main_queue_t& queue = platform::main_queue());
  // Cancels; a callback running on the main thread has ended when it returns
  // (unless it runs on the main thread itself).
  virtual ~simple_timer_t();
  simple_timer_t(const simple_timer_t&) = delete;
  simple_timer_t& operator=(const simple_timer_t&) = delete;

  // Fires every `interval`, the first time one interval from now; replaces
  // an earlier setting.
  void set(duration_t interval);
  void cancel();
  bool is_armed();

 private:
  // Takes the running timer out under the lock and cancels it outside, so
  // that a callback that sets or cancels this timer cannot deadlock with us.
  void drop_timer();

  platform::main_queue_t& queue_;
  ret_method_t<void> callback_;
  mutex_t lock_;
  std::uint64_t timer_id_ = 0;
  bool armed_ = false;
};

}  // namespace base
