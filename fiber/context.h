#pragma once
// The one place that switches stacks. A context_t runs a function on a
// fiber_stack_t; the thread that calls resume() is "the scheduler side", and
// control only ever goes scheduler -> context -> scheduler.
//
// Each switch also carries over what the C++ runtime and the sanitizers keep
// per thread, so that every context sees its own state:
// - the exception-handling globals (caught exceptions, uncaught count), so a
//   context that switches out inside a catch block or during unwinding does
//   not mix its exceptions with another context's;
// - AddressSanitizer's notion of the current stack (when built with it).
// The floating-point control state is saved and restored by fcontext itself.

#include <cstddef>

#include "fiber/stack.h"

namespace fiber {

class context_t {
 public:
  using entry_t = void (*)(void* arg);

  // Makes the context at the top of `stack`; nothing runs until resume().
  // `entry` runs on the stack with `arg` and must end with finish().
  context_t(fiber_stack_t& stack, entry_t entry, void* arg);
  context_t(const context_t&) = delete;
  context_t& operator=(const context_t&) = delete;

  // Scheduler side: runs the context until it suspends or finishes.
  void resume();
  // Context side: back to the scheduler side; returns at the next resume().
  void suspend();
  // Context side: the last switch; the context is never resumed again.
  [[noreturn]] void finish();

  bool started() const { return started_; }
  bool finished() const { return finished_; }

  // The exception-handling globals of the Itanium C++ ABI (one per thread).
  struct eh_state_t {
    void* caught_exceptions = nullptr;
    unsigned int uncaught_exceptions = 0;
  };

 private:
  friend struct context_access_t;

  fiber_stack_t& stack_;
  entry_t entry_;
  void* arg_;
  void* own_ = nullptr;        // where the context continues when resumed
  void* scheduler_ = nullptr;  // where the scheduler side continues
  const void* scheduler_bottom_ = nullptr;
  std::size_t scheduler_size_ = 0;
  eh_state_t eh_state_;
  bool started_ = false;
  bool finished_ = false;
};

}  // namespace fiber
