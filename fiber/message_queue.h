#pragma once
// A FIFO of messages linked through their own bare queue links, so a message
// sits in at most one queue (a fiber's mailbox or one of these) at a time;
// linking one that is still queued ends the process with a clear message.
// The queue holds one count of every message it links.

#include <cstdint>

#include "fiber/msg.h"

namespace fiber {

class fiber_t;

class message_queue_t {
 public:
  message_queue_t() = default;
  message_queue_t(const message_queue_t&) = delete;
  message_queue_t& operator=(const message_queue_t&) = delete;
  ~message_queue_t() { clear(); }

  // Appends; the queue takes its own reference. An empty reference is ignored.
  void push(const msg_ref_t& msg);
  // The head, or an empty reference; the popped message's link is cleared.
  msg_ref_t pop();
  // Links a chain (first, first->next, ...) in front of the head.
  void push_front_chain(const msg_ref_t& first);
  // Releases every message, one at a time.
  void clear();
  // Pops every message and posts it to `fiber`, in order.
  void post_all(fiber_t* fiber);

  std::uint32_t count() const { return count_; }
  bool empty() const { return count_ == 0; }
  msg_t* head() const { return head_; }

 private:
  static void mark_queued(msg_t* msg);

  msg_t* head_ = nullptr;
  msg_t* tail_ = nullptr;
  std::uint32_t count_ = 0;
};

}  // namespace fiber
