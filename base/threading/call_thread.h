#pragma once
// A thread that runs calls posted to it by other threads. The owner gives
// the loop the thread runs; a loop waits on wake_event() (flags readable and
// error, user value 0) beside whatever else it serves, calls run_posted when
// the event fired, and ends when run_posted returns false.

#include <cstdint>

#include "base/containers/list.h"
#include "base/functional/ret_method.h"
#include "base/logging/logger.h"
#include "base/sync/event.h"
#include "base/sync/mutex.h"
#include "base/sync/semaphore.h"
#include "base/threading/thread.h"

namespace base {

// The queue without the means of waking the thread; see call_thread_t.
class call_queue_thread_t : public thread_t {
 public:
  explicit call_queue_thread_t(const ret_method_t<void>& loop);
  // The thread must have ended: destroying a running one is fatal.
  ~call_queue_thread_t() override;

  // Hides thread_t::start to open the queue again for a new run.
  void start(const char* name);

  // Queues the call, or drops it silently while the thread is not running.
  void post(const ret_method_t<void>& call, const void* owner_tag);
  // Runs the call on the thread, after the calls posted before it, and
  // returns once it has run. On the thread itself it runs at once. A thread
  // that is not running does not run it: send returns at once.
  void send(const ret_method_t<void>& call);
  // The loop's part, on the thread only: runs queued calls until the queue
  // is empty. False once the quit call has run and nothing is left: the
  // loop must end.
  bool run_posted();
  // Drops the queued calls tagged with `owner_tag` or bound to that object;
  // a null tag drops the untagged calls.
  void cancel(const void* owner_tag);
  // Lets the calls queued so far run, ends the loop and joins the thread.
  void quit_and_join();

  virtual void wake();

  std::uint32_t queued_count();

 private:
  struct entry_t {
    ret_method_t<void> call;
    const void* owner_tag;
  };
  // Appends under the queue lock unless the run is over; false when dropped.
  bool enqueue(const ret_method_t<void>& call, const void* owner_tag);
  void set_quit();
  void run_send_slot();

  logger_t logger_;
  bool quit_ = false;
  // Set when run_posted reported the end: later posts would never run.
  bool finished_ = false;
  mutex_t queue_lock_;
  data::list_t<entry_t> queue_;
  mutex_t send_lock_;
  semaphore_t send_done_;
  ret_method_t<void> send_slot_;
};

// The call thread as its owners use it: post wakes the loop through the
// wake event.
class call_thread_t : public call_queue_thread_t {
 public:
  explicit call_thread_t(const ret_method_t<void>& loop);
  // Quits and joins first, so it must not run on the thread itself.
  ~call_thread_t() override;

  void wake() override { wake_event_.signal(); }
  event_t& wake_event() { return wake_event_; }

 private:
  event_t wake_event_;
};

}  // namespace base
