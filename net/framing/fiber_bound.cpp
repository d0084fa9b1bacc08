#include "net/framing/fiber_bound.h"

#include "fiber/scheduler.h"

namespace tqnet {

fiber_bound_t::fiber_bound_t(bool attach_now)
    : bound_logger_("fiber_bound"), scheduler_(fiber::current_scheduler()) {
  if (!scheduler_) bound_logger_.explode("network object built outside a fiber");
  if (attach_now) attach();
}

fiber_bound_t::~fiber_bound_t() {
  if (!owner_) return;
  owner_->remove_exit_handler(this);
  purge_events();
  owner_ = nullptr;
}

bool fiber_bound_t::own_event_test(fiber::msg_t* msg, const void* self) {
  return static_cast<const fiber_bound_t*>(self)->is_own_event(msg);
}

bool fiber_bound_t::is_own_event(fiber::msg_t* msg) const {
  auto* event = fiber::msg_cast<stream_event_msg_t>(msg);
  return event && event->source == this;
}

void fiber_bound_t::attach() {
  fiber::fiber_t* fiber = fiber::current();
  if (!fiber) bound_logger_.explode("attach outside a fiber");
  if (owner_ && owner_ != fiber)
    bound_logger_.explode("attach of an object owned by fiber %u from fiber %u", owner_->id(),
                          fiber->id());
  owner_ = fiber;
  pending_.post_all(fiber);
  fiber->add_exit_handler(this);
}

void fiber_bound_t::detach() {
  if (!owner_) return;
  owner_->remove_exit_handler(this);
  // Our events move along, from the mailbox and from what the owner's waits
  // set aside; everything else stays in its order.
  owner_->take_queued_if(own_event_test, this, pending_);
  owner_ = nullptr;
}

void fiber_bound_t::post(const fiber::msg_ref_t& msg) {
  if (owner_)
    fiber::post(owner_, msg);
  else
    pending_.push(msg);
}

std::uint32_t fiber_bound_t::purge_events() {
  if (!owner_) return 0;
  // Events a wait set aside go too: otherwise a new object at this address
  // would take them when the wait ends.
  fiber::message_queue_t dropped;
  return owner_->take_queued_if(own_event_test, this, dropped);
}

void fiber_bound_t::assert_on_owner() {
  fiber::fiber_t* fiber = fiber::current();
  if (!owner_ || fiber != owner_)
    bound_logger_.explode("network object used by fiber %u, owner %u", fiber ? fiber->id() : 0u,
                          owner_ ? owner_->id() : 0u);
}

void fiber_bound_t::on_fiber_exit(fiber::fiber_t* fiber) {
  if (fiber == owner_) owner_ = nullptr;
}

}  // namespace tqnet
