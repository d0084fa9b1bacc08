#pragma once
// A thread with its own queue of posted calls and a slot for one
// synchronous call: the whole posting interface, including start and stop.
// Components of the backend that need a thread of their own derive from it.

#include <cstdint>

#include "base/containers/list.h"
#include "base/logging/logger.h"
#include "base/sync/atomic.h"
#include "base/sync/event.h"
#include "base/sync/mutex.h"
#include "base/sync/semaphore.h"
#include "base/sync/wait_set.h"
#include "base/threading/msg_loop_interface.h"
#include "base/threading/thread.h"

namespace base {

class msg_loop_t : public i_msg_loop_t {
 public:
  msg_loop_t();
  // Stops the loop first when it still runs.
  ~msg_loop_t() override;

  // Calls posted while the loop is stopped wait until it runs again.
  void post(const ret_method_t<void>& call, const void* owner_tag) override;
  // On the loop's thread the call runs at once; while the loop is not
  // running it is not run and send returns at once.
  void send(const ret_method_t<void>& call) override;
  // Drops the calls tagged with `owner_tag` (a null tag: the untagged ones).
  // What a call is bound to is not looked at.
  void cancel(const void* owner_tag) override;
  // Starts the thread and returns once it runs; nothing while it runs.
  void start(const char* thread_name) override;
  // Ends the loop without running what is queued, and joins the thread.
  void stop() override;

  bool is_running() const { return thread_.is_running(); }
  bool is_loop_thread() const;
  std::uint32_t queued_count();

 private:
  enum event_value_t : std::uint64_t { send_value = 0, post_value = 1, quit_value = 2 };
  struct entry_t {
    ret_method_t<void> call;
    const void* owner_tag;
  };

  void loop();
  void run_posted();
  void run_send();

  logger_t logger_;
  atomic_t<bool> running_;
  wait_set_t wait_set_;
  atomic_t<unsigned int> loop_thread_id_;
  semaphore_t started_;
  thread_t thread_;
  ret_method_t<void> send_slot_;
  mutex_t send_lock_;
  semaphore_t send_done_;
  // Guarded by posted_lock_: whether a send may still be taken, and whether
  // one waits in the slot.
  bool accepting_sends_ = false;
  bool send_pending_ = false;
  data::list_t<entry_t> posted_;
  mutex_t posted_lock_;
  event_t quit_event_;
  event_t post_event_;
  event_t send_event_;
};

}  // namespace base
