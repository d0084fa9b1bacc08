#pragma once
// The posting interface: what code sees of a thread it only needs to run
// calls on. Each posted call carries an owner tag, the component on whose
// behalf it was posted (null for none), so that an owner can take back its
// calls with cancel.

#include "base/functional/ret_method.h"
#include "base/system/unimplemented.h"

namespace base {

class i_msg_loop_t {
 public:
  virtual ~i_msg_loop_t() = default;

  // Runs the call on the loop's thread after the calls posted before it.
  virtual void post(const ret_method_t<void>& call, const void* owner_tag) = 0;
  // Runs the call on the loop's thread and returns once it has run.
  virtual void send(const ret_method_t<void>& call) = 0;
  // Drops the queued calls of that owner; a call already running is not
  // affected.
  virtual void cancel(const void* owner_tag) = 0;
  // Only loops that own their thread start and stop it; views of a thread
  // owned elsewhere leave these without a body.
  virtual void start(const char* thread_name) {
    (void)thread_name;
    unimplemented_virtual();
  }
  virtual void stop() { unimplemented_virtual(); }
};

}  // namespace base
