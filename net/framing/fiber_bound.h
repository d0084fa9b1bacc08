#pragma once
// Ties a network object to the fiber that owns it. Everything the object
// reports is posted to that fiber; while the object has no owner its events
// wait in a queue of their own and go to the next owner when it attaches,
// in order, behind what that fiber has queued already (none of them can be
// this object's: those were all in the queue).
// Handing an object over: the old owner calls detach() (its queued events
// for the object move along), the new fiber calls attach().

#include <cstdint>

#include "base/logging/logger.h"
#include "base/memory/acquirable.h"
#include "fiber/fiber.h"
#include "fiber/message_queue.h"
#include "fiber/msg.h"

namespace fiber {
class scheduler_t;
}

namespace tqnet {

class fiber_bound_t;

// Base of every event a fiber-bound object posts; never sent by itself.
// Member 0 is the posting object's binding (not counted: the object purges
// its events before it goes away).
class stream_event_msg_t : public fiber::message_t<stream_event_msg_t> {
 public:
  static constexpr const char msg_name[] = "stream_event_msg_t";
  explicit stream_event_msg_t(fiber_bound_t* from = nullptr) : source(from) {}
  FIBER_MSG_FIELDS(source)
  const void* ordering_source() const override { return source; }
  fiber_bound_t* source;
};

// The event when it is a T posted by `source`.
template <class T>
T* event_from(const fiber_bound_t* source, const fiber::msg_ref_t& msg) {
  T* typed = fiber::msg_cast<T>(msg);
  return typed && typed->source == source ? typed : nullptr;
}

class fiber_bound_t : public fiber::exit_handler_t {
 public:
  // Must run on a fiber: the scheduler is that fiber's for the object's life.
  explicit fiber_bound_t(bool attach_now);
  ~fiber_bound_t() override;
  fiber_bound_t(const fiber_bound_t&) = delete;
  fiber_bound_t& operator=(const fiber_bound_t&) = delete;

  // The calling fiber becomes the owner; the pending events go to the end
  // of its mailbox, in order.
  void attach();
  // On the owner: the owner's queued events of this object move into the
  // pending queue; then no owner.
  void detach();
  // To the owner, or into the pending queue while detached.
  void post(const fiber::msg_ref_t& msg);
  // Drops this object's events from the owner's mailbox; gives the count.
  std::uint32_t purge_events();

  fiber::scheduler_t* scheduler() const { return scheduler_; }
  fiber::fiber_t* owner() const { return owner_; }
  std::uint32_t pending_count() const { return pending_.count(); }
  // Ends the process unless called on the owner fiber.
  void assert_on_owner();

  // The owner ended: later events collect until the next attach.
  virtual void on_fiber_exit(fiber::fiber_t* fiber);
  void on_exit(fiber::fiber_t* fiber) final { on_fiber_exit(fiber); }

 protected:
  // True for a message that is an event of this object.
  bool is_own_event(fiber::msg_t* msg) const;
  // is_own_event of the object `self` points at, for fiber_t::take_queued_if.
  static bool own_event_test(fiber::msg_t* msg, const void* self);

  base::logger_t bound_logger_;

 private:
  fiber::fiber_t* owner_ = nullptr;
  fiber::scheduler_t* scheduler_;
  fiber::message_queue_t pending_;
};

// A counted object bound to the fiber that constructed it.
class fiber_bound_object_t : public base::acquirable_t, public fiber_bound_t {
 public:
  fiber_bound_object_t() : fiber_bound_t(true) {}
};

}  // namespace tqnet
