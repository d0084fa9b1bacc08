#pragma once
// The base of components driven by an event dispatcher. A component is
// started and stopped on the dispatcher's control thread only; the *_async
// forms get there from any thread. A component must be stopped before it is
// destroyed.

#include <cstdint>

#include "base/sync/mutex.h"

namespace base {

class event_dispatcher_t;

class dispatch_component_t {
 public:
  enum state_t : std::int32_t { stopped = 0, starting = 1, started = 2, stopping = 3 };

  explicit dispatch_component_t(event_dispatcher_t* dispatcher);
  // Fatal unless stopped.
  virtual ~dispatch_component_t();
  dispatch_component_t(const dispatch_component_t&) = delete;
  dispatch_component_t& operator=(const dispatch_component_t&) = delete;

  // Control thread only (fatal elsewhere). Starting a started component and
  // stopping a stopped one do nothing; starting a stopping component and
  // stopping a starting one are fatal.
  void start();
  void stop();

  void start_async();
  void stop_async();
  // Stops, then deletes the component on the control thread; it is gone
  // once the second call has run.
  void stop_and_delete_async();

  std::int32_t state();
  event_dispatcher_t* dispatcher() const { return dispatcher_; }

 protected:
  // Each component gives its own; the base has no body for them.
  virtual void on_start();
  virtual void on_stop();

 private:
  void check_control_thread(const char* what);
  void delete_self();

  event_dispatcher_t* dispatcher_;
  mutex_t lock_;
  std::int32_t state_ = stopped;
};

}  // namespace base
