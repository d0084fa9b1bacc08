#include "base/threading/msg_loop_handle.h"

namespace base {

msg_loop_handle_t::msg_loop_handle_t(i_msg_loop_t* loop, const void* owner)
    : logger_("msg_loop_handle"), loop_(loop), owner_(owner) {}

msg_loop_handle_t::~msg_loop_handle_t() {
  try {
    stop();
  } catch (...) {
    logger_.explode("Cancelling the calls of a stopped handle failed.");
  }
}

std::int32_t msg_loop_handle_t::start() { return active_.exchange(1); }

bool msg_loop_handle_t::admit(const ret_method_t<void>& call, const void* owner_tag) {
  if (active_.load() == 0) {
    logger_.debug("A call through an inactive handle was dropped.");
    return false;
  }
  const bool belongs =
      owner_ != nullptr ? call.is_bound_to(owner_) || owner_tag == owner_ : owner_tag == nullptr;
  if (!belongs) {
    logger_.explode("A call that does not belong to the handle's owner %p (tag %p).", owner_,
                    owner_tag);
  }
  return true;
}

void msg_loop_handle_t::post(const ret_method_t<void>& call, const void* owner_tag) {
  if (admit(call, owner_tag)) loop_->post(call, owner_tag);
}

void msg_loop_handle_t::send(const ret_method_t<void>& call, const void* owner_tag) {
  if (admit(call, owner_tag)) loop_->send(call);
}

void msg_loop_handle_t::stop() {
  if (active_.exchange(0) == 0) return;
  // At once, so that calls queued behind a busy loop do not run meanwhile;
  // then again on the loop's thread, so that when stop returns none of them
  // is running there either.
  loop_->cancel(owner_);
  loop_->send(ret_method_t<void>(loop_, &i_msg_loop_t::cancel, owner_));
}

}  // namespace base
