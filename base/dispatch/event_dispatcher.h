#pragma once
// The thread pool of the processes without a fiber scheduler: a control
// thread "ctrl" that runs posted calls, and on which components are started
// and stopped, and worker threads "wrk0".."wrk<N-1>" plus a final worker
// "wrk<N>" that wait on waitables and run the handlers registered for them.

#include <cstdint>

#include "base/dispatch/dispatch_workers.h"
#include "base/dispatch/dispatcher_poster.h"
#include "base/functional/ret_method.h"
#include "base/logging/logger.h"
#include "base/threading/call_thread.h"
#include "base/threading/worker_state.h"

namespace base {

class wait_handler_t;

class event_dispatcher_t {
 public:
  // No thread runs until start. The dispatcher's worker-state table becomes
  // the process's current one.
  explicit event_dispatcher_t(std::uint32_t worker_count);
  // Stops first when the owner did not.
  ~event_dispatcher_t();
  event_dispatcher_t(const event_dispatcher_t&) = delete;
  event_dispatcher_t& operator=(const event_dispatcher_t&) = delete;

  // Starts the control thread and the workers; nothing while running.
  void start();
  // Ends the control thread after its queued calls, then the workers.
  void stop();
  bool is_running() const { return running_; }

  std::uint32_t worker_count() const { return worker_count_; }
  bool is_control_thread() const { return control_thread_.is_current(); }
  // On the control thread at once; elsewhere posted, untagged.
  void run_on_control_thread(const ret_method_t<void>& call);
  // The control thread seen through the posting interface.
  i_msg_loop_t* poster() { return &poster_; }
  // Returns once every call posted to the control thread before it has run.
  // Fatal on a worker, whose handlers the control thread may be waiting for.
  void sync();

  // The wait handler's own entries; control thread only (fatal elsewhere).
  void add_handler(wait_handler_t* handler);
  void remove_handler(wait_handler_t* handler);

  worker_state_table_t& worker_states() { return table_; }

 private:
  void control_loop();

  logger_t logger_;
  std::uint32_t worker_count_;
  call_thread_t control_thread_;
  dispatcher_poster_t poster_;
  bool running_ = false;
  dispatch_workers_t workers_;
  worker_state_table_t table_;
};

}  // namespace base
