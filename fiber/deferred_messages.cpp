/*
 * Parks messages in a queue registered with the fiber from construction to destruction, and gives
 * them back through the mailbox. Reposting empties the mailbox, splits it by whether a message
 * shares an ordering source with a parked one, and posts the three groups in turn. Without
 * sources, or off the scheduler thread, the parked messages are simply posted.
 */
#include "fiber/deferred_messages.h"

#include <algorithm>
#include <vector>

#include "fiber/fiber.h"

namespace fiber {

deferred_messages_t::deferred_messages_t() : logger_("fiber_deferred"), fiber_(current()) {
  if (!fiber_) logger_.explode("deferred messages outside a fiber");
  fiber_->add_set_aside(&queue_);
}

deferred_messages_t::deferred_messages_t(fiber_t* fiber)
    : logger_("fiber_deferred"), fiber_(fiber) {
  if (fiber_) fiber_->add_set_aside(&queue_);
}

deferred_messages_t::~deferred_messages_t() {
  repost();
  // The fiber holds only the queue's address, so that goes before the queue does.
  if (fiber_) fiber_->remove_set_aside(&queue_);
}

void deferred_messages_t::defer(const msg_ref_t& msg) {
  if (!msg) logger_.explode("deferring an empty message");
  queue_.push(msg);
}

void deferred_messages_t::repost() {
  if (queue_.empty() || !fiber_) return;
  std::vector<const void*> sources;
  for (const msg_t* msg = queue_.head(); msg; msg = msg->queue_next()) {
    const void* source = msg->ordering_source();
    if (source && std::find(sources.begin(), sources.end(), source) == sources.end())
      sources.push_back(source);
  }
  // Another thread may not touch the mailbox; its posts keep plain order.
  if (sources.empty() || !fiber_->on_scheduler_thread()) {
    queue_.post_all(fiber_);
    return;
  }
  // With A1 parked and B1, A2 waiting, where A1 and A2 share a source, the mailbox becomes B1, A1,
  // A2.
  message_queue_t ahead;
  message_queue_t behind;
  for (msg_ref_t msg = fiber_->pop_message(false); msg; msg = fiber_->pop_message(false)) {
    const void* source = msg->ordering_source();
    const bool follows =
        source && std::find(sources.begin(), sources.end(), source) != sources.end();
    (follows ? behind : ahead).push(msg);
  }
  ahead.post_all(fiber_);
  queue_.post_all(fiber_);
  behind.post_all(fiber_);
}

}  // namespace fiber
