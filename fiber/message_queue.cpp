#include "fiber/message_queue.h"

#include "base/logging/logger.h"
#include "fiber/post.h"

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
  msg_t* linked = msg.get();
  if (!linked) return;
  mark_queued(linked);
  // A chain behind a pushed message is not the queue's to keep.
  if (linked->next.get()) linked->next.reset();
  linked->add_ref();
  linked->queue_next_ = nullptr;
  if (count_ == 0)
    head_ = linked;
  else
    tail_->queue_next_ = linked;
  tail_ = linked;
  ++count_;
}

msg_ref_t message_queue_t::pop() {
  if (count_ == 0) return msg_ref_t();
  msg_t* popped = head_;
  head_ = popped->queue_next_;
  popped->queue_next_ = nullptr;
  popped->queued_.store(false, std::memory_order_relaxed);
  if (--count_ == 0) {
    head_ = nullptr;
    tail_ = nullptr;
  }
  // The queue's count goes to the caller.
  return msg_ref_t::adopt(popped);
}

void message_queue_t::push_front_chain(const msg_ref_t& first) {
  if (!first.get()) return;
  msg_t* chain_head = nullptr;
  msg_t* last = nullptr;
  std::uint32_t added = 0;
  for (msg_t* msg = first.get(); msg; msg = msg->next.get()) {
    mark_queued(msg);
    msg->add_ref();
    if (last)
      last->queue_next_ = msg;
    else
      chain_head = msg;
    last = msg;
    ++added;
  }
  last->queue_next_ = nullptr;
  // Each linked message holds the queue's count now: the chain's own links
  // can go without freeing any of them.
  for (msg_t* msg = chain_head; msg; msg = msg->queue_next_)
    if (msg->next.get()) msg->next.reset();
  if (count_ == 0)
    tail_ = last;
  else
    last->queue_next_ = head_;
  head_ = chain_head;
  count_ += added;
}

void message_queue_t::clear() {
  while (count_ != 0) pop();
}

void message_queue_t::post_all(fiber_t* fiber) {
  while (count_ != 0) post(fiber, pop());
}

}  // namespace fiber
