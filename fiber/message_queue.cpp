#include "fiber/message_queue.h"

#include "base/logging/logger.h"
#include "fiber/fiber.h"

namespace fiber {

namespace {
base::logger_t& queue_logger() {
  static base::logger_t logger("fiber");
  return logger;
}
}  // namespace

void message_queue_t::mark_queued(msg_t* msg) {
  // Linking a message that another queue still holds would cut that queue's
  // chain behind it and lose every message there.
  if (msg->queued_.exchange(true, std::memory_order_relaxed))
    queue_logger().explode("message %s posted while it is still queued elsewhere; post a new one",
                           msg->name().c_str());
}

void message_queue_t::push(const msg_ref_t& msg) {
  if (!msg.get()) return;
  mark_queued(msg.get());
  msg->next = msg_ref_t();
  if (count_ == 0)
    head_ = msg;
  else
    tail_->next = msg;
  tail_ = msg;
  ++count_;
}

msg_ref_t message_queue_t::pop() {
  if (count_ == 0) return msg_ref_t();
  msg_ref_t popped = head_;
  head_ = popped->next;
  popped->next = msg_ref_t();
  popped->queued_.store(false, std::memory_order_relaxed);
  if (--count_ == 0) {
    head_ = msg_ref_t();
    tail_ = msg_ref_t();
  }
  return popped;
}

void message_queue_t::push_front_chain(const msg_ref_t& first) {
  if (!first.get()) return;
  msg_t* last = first.get();
  mark_queued(last);
  std::uint32_t added = 1;
  while (last->next.get()) {
    last = last->next.get();
    mark_queued(last);
    ++added;
  }
  if (count_ == 0)
    tail_ = msg_ref_t(last);
  else
    last->next = head_;
  head_ = first;
  count_ += added;
}

void message_queue_t::clear() {
  while (count_ != 0) pop();
}

void message_queue_t::post_all(fiber_t* fiber) {
  while (count_ != 0) post(fiber, pop());
}

}  // namespace fiber
