#pragma once
// What a component holds instead of a bare loop: a handle bound to one loop
// and one owner that can be switched off. Once stop has returned, none of
// the owner's queued calls is left (and none runs on the loop's thread at
// that moment). Only calls that belong to the owner may pass: bound to it or
// tagged with it, or, for a handle without owner, untagged.

#include <cstdint>

#include "base/functional/ret_method.h"
#include "base/logging/logger.h"
#include "base/sync/atomic.h"
#include "base/threading/msg_loop_interface.h"

namespace base {

class msg_loop_handle_t {
 public:
  // Inactive until start. Neither is owned.
  msg_loop_handle_t(i_msg_loop_t* loop, const void* owner);
  // As stop.
  ~msg_loop_handle_t();
  msg_loop_handle_t(const msg_loop_handle_t&) = delete;
  msg_loop_handle_t& operator=(const msg_loop_handle_t&) = delete;

  // Gives the previous state (0 inactive, 1 active).
  std::int32_t start();
  // Through an inactive handle the call is dropped; a call that does not
  // belong to the owner ends the process.
  void post(const ret_method_t<void>& call, const void* owner_tag);
  // As post, then runs the call synchronously; the tag is only checked.
  void send(const ret_method_t<void>& call, const void* owner_tag);
  // Cancels the owner's calls on the loop's thread and waits for that; the
  // loop must still run. Stop posting before stopping the handle: a post
  // that raced with stop may still arrive.
  void stop();

  bool is_active() const { return active_.load() != 0; }
  i_msg_loop_t* loop() const { return loop_; }
  const void* owner() const { return owner_; }

 private:
  // False when inactive.
  bool admit(const ret_method_t<void>& call, const void* owner_tag);

  logger_t logger_;
  i_msg_loop_t* loop_;
  const void* owner_;
  atomic_t<int> active_;
};

}  // namespace base
