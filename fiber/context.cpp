#include "fiber/context.h"

#include <cxxabi.h>

#include <boost/context/detail/fcontext.hpp>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace fiber {

namespace ctx = boost::context::detail;

namespace {

// The runtime's record lives as long as its thread; asking for it costs a
// call into the shared runtime, so each thread asks once.
context_t::eh_state_t* eh_globals() {
  thread_local context_t::eh_state_t* const globals =
      reinterpret_cast<context_t::eh_state_t*>(abi::__cxa_get_globals());
  return globals;
}

inline void asan_start_switch(void** fake_stack, const void* bottom, std::size_t size) {
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_start_switch_fiber(fake_stack, bottom, size);
#else
  (void)fake_stack, (void)bottom, (void)size;
#endif
}

inline void asan_finish_switch(void* fake_stack, const void** bottom_old, std::size_t* size_old) {
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_finish_switch_fiber(fake_stack, bottom_old, size_old);
#else
  (void)fake_stack, (void)bottom_old, (void)size_old;
#endif
}

}  // namespace

struct context_access_t {
  static void trampoline(ctx::transfer_t from) {
    auto* self = static_cast<context_t*>(from.data);
    self->scheduler_ = from.fctx;
    asan_finish_switch(nullptr, &self->scheduler_bottom_, &self->scheduler_size_);
    self->entry_(self->arg_);
    // The entry must leave through finish(); returning would run off the stack.
    std::abort();
  }
};

context_t::context_t(fiber_stack_t& stack, entry_t entry, void* arg)
    : stack_(stack), entry_(entry), arg_(arg) {
  own_ = ctx::make_fcontext(stack.top(), stack.usable_size(), &context_access_t::trampoline);
}

void context_t::resume() {
  if (finished_) std::abort();
  started_ = true;

  eh_state_t* globals = eh_globals();
  const eh_state_t outer = *globals;
  *globals = eh_state_;

  void* fake_stack = nullptr;
  asan_start_switch(&fake_stack, stack_.usable_bottom(), stack_.usable_size());
  ctx::transfer_t back = ctx::jump_fcontext(own_, this);
  own_ = back.fctx;
  asan_finish_switch(fake_stack, nullptr, nullptr);

  eh_state_ = *globals;
  *globals = outer;
}

void context_t::suspend() {
  void* fake_stack = nullptr;
  asan_start_switch(&fake_stack, scheduler_bottom_, scheduler_size_);
  ctx::transfer_t back = ctx::jump_fcontext(scheduler_, nullptr);
  scheduler_ = back.fctx;
  asan_finish_switch(fake_stack, &scheduler_bottom_, &scheduler_size_);
}

void context_t::finish() {
  finished_ = true;
  // No fake stack to keep: this stack is left for good.
  asan_start_switch(nullptr, scheduler_bottom_, scheduler_size_);
  ctx::jump_fcontext(scheduler_, nullptr);
  std::abort();
}

}  // namespace fiber
