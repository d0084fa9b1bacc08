#include "fiber/context.h"

#include <cxxabi.h>

#include <cstdlib>

namespace fiber {

namespace ctx = boost::context::detail;

struct context_access_t {
  static void trampoline(ctx::transfer_t from) {
    auto* self = static_cast<context_t*>(from.data);
    self->scheduler_ = from.fctx;
    context_t::finish_switch(nullptr, &self->scheduler_bottom_, &self->scheduler_size_);
    self->entry_(self->arg_);
    // The entry must leave through finish(); returning would run off the stack.
    std::abort();
  }
};

context_t::context_t(fiber_stack_t& stack, entry_t entry, void* arg)
    : stack_(stack), entry_(entry), arg_(arg) {
  own_ = ctx::make_fcontext(stack.top(), stack.usable_size(), &context_access_t::trampoline);
}

context_t::eh_state_t* context_t::runtime_eh_globals() {
  return reinterpret_cast<eh_state_t*>(abi::__cxa_get_globals());
}

void context_t::resumed_after_finish() { std::abort(); }

void context_t::finish() {
  finished_ = true;
  // No fake stack to keep: this stack is left for good.
  start_switch(nullptr, scheduler_bottom_, scheduler_size_);
  ctx::jump_fcontext(scheduler_, nullptr);
  std::abort();
}

}  // namespace fiber
