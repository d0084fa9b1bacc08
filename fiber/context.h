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
//
// resume() and suspend() are inline on purpose: a switch leaves the
// processor's return predictions pointing into the other stack, so every
// function return between a loop and the switch costs a misprediction.

#include <boost/context/detail/fcontext.hpp>
#include <cstddef>

#include "fiber/stack.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace fiber {

class context_t {
 public:
  using entry_t = void (*)(void* arg);

  // The exception-handling globals of the Itanium C++ ABI (one per thread).
  struct eh_state_t {
    void* caught_exceptions = nullptr;
    unsigned int uncaught_exceptions = 0;
  };

  // Makes the context at the top of `stack`; nothing runs until resume().
  // `entry` runs on the stack with `arg` and must end with finish().
  context_t(fiber_stack_t& stack, entry_t entry, void* arg);
  context_t(const context_t&) = delete;
  context_t& operator=(const context_t&) = delete;

  // Scheduler side: runs the context until it suspends or finishes.
  void resume() {
    if (finished_) [[unlikely]]
      resumed_after_finish();
    started_ = true;

    // A context is only ever resumed on its scheduler's thread.
    if (!globals_) [[unlikely]]
      globals_ = thread_eh_globals();
    eh_state_t* const globals = globals_;
    // Field by field, never as one 16-byte copy: the last switch stored the
    // two fields apart, and a wide load over two narrow stores waits until
    // both have left the store buffer (a stall on every switch).
    void* const outer_caught = globals->caught_exceptions;
    const unsigned int outer_uncaught = globals->uncaught_exceptions;
    globals->caught_exceptions = eh_state_.caught_exceptions;
    globals->uncaught_exceptions = eh_state_.uncaught_exceptions;

    void* fake_stack = nullptr;
    start_switch(&fake_stack, stack_.usable_bottom(), stack_.usable_size());
    own_ = boost::context::detail::jump_fcontext(own_, this).fctx;
    finish_switch(fake_stack, nullptr, nullptr);

    eh_state_.caught_exceptions = globals->caught_exceptions;
    eh_state_.uncaught_exceptions = globals->uncaught_exceptions;
    globals->caught_exceptions = outer_caught;
    globals->uncaught_exceptions = outer_uncaught;
  }

  // Context side: back to the scheduler side; returns at the next resume().
  void suspend() {
    void* fake_stack = nullptr;
    start_switch(&fake_stack, scheduler_bottom_, scheduler_size_);
    scheduler_ = boost::context::detail::jump_fcontext(scheduler_, nullptr).fctx;
    finish_switch(fake_stack, &scheduler_bottom_, &scheduler_size_);
  }

  // Context side: the last switch; the context is never resumed again.
  [[noreturn]] void finish();

  bool started() const { return started_; }
  bool finished() const { return finished_; }

 private:
  friend struct context_access_t;

  static eh_state_t* thread_eh_globals() {
    // The runtime's record lives as long as its thread; asking for it is a
    // call into the shared runtime, so each thread asks once.
    thread_local eh_state_t* const globals = runtime_eh_globals();
    return globals;
  }
  static eh_state_t* runtime_eh_globals();
  [[noreturn]] static void resumed_after_finish();

  static void start_switch(void** fake_stack, const void* bottom, std::size_t size) {
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_start_switch_fiber(fake_stack, bottom, size);
#else
    (void)fake_stack, (void)bottom, (void)size;
#endif
  }
  static void finish_switch(void* fake_stack, const void** bottom_old, std::size_t* size_old) {
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_finish_switch_fiber(fake_stack, bottom_old, size_old);
#else
    (void)fake_stack, (void)bottom_old, (void)size_old;
#endif
  }

  fiber_stack_t& stack_;
  entry_t entry_;
  void* arg_;
  void* own_ = nullptr;        // where the context continues when resumed
  void* scheduler_ = nullptr;  // where the scheduler side continues
  const void* scheduler_bottom_ = nullptr;
  std::size_t scheduler_size_ = 0;
  eh_state_t eh_state_;
  eh_state_t* globals_ = nullptr;  // the resuming thread's
  bool started_ = false;
  bool finished_ = false;
};

}  // namespace fiber
