#pragma once
// What the one-shot and the retry timer share. A timer is bound to one fiber:
// it registers with the scheduler's timer list and sits in the fiber's
// message filters, where it turns the scheduler's timer_msg_t for its
// pending id into an expired_msg_t naming the timer. Everything runs on the
// owner fiber.

#include <cstdint>

#include "base/logging/logger.h"
#include "fiber/core_msgs.h"
#include "fiber/fiber.h"
#include "fiber/msg.h"
#include "fiber/purge.h"
#include "fiber/scheduler.h"

namespace fiber {

// The expiry of a timer of class `timer_type`; member 0 is that timer. Each
// timer class has its own message class (and type id) under the same name.
template <class timer_type>
class expired_msg_t : public message_t<expired_msg_t<timer_type>> {
 public:
  static constexpr const char msg_name[] = "expired_msg_t";
  explicit expired_msg_t(timer_type* source = nullptr) : timer(source) {}
  FIBER_MSG_FIELDS(timer)
  timer_type* timer;
};

template <class self_t>
class basic_timer_t : public message_filter_t {
 public:
  using expired_t = expired_msg_t<self_t>;

  basic_timer_t(const basic_timer_t&) = delete;
  basic_timer_t& operator=(const basic_timer_t&) = delete;

  // Binds the timer to the current fiber and its scheduler.
  void attach() {
    if (owner_) detach();
    fiber_t* fiber = current();
    scheduler_t* scheduler = current_scheduler();
    if (!fiber || !scheduler) logger_.explode("timer attached outside a fiber");
    owner_ = fiber;
    scheduler_ = scheduler;
    owner_->add_filter(this);
  }

  void detach() {
    if (!owner_) return;
    owner_->remove_filter(this);
    owner_ = nullptr;
    scheduler_ = nullptr;
  }

  // Cancels a pending expiry and drops this timer's expiry messages from the
  // current fiber's mailbox; gives the number dropped.
  std::uint32_t stop() {
    cancel_pending();
    return drop_expired(current());
  }

  // Removes every expiry message naming this timer from `fiber`'s mailbox,
  // keeping the order of the rest; gives the count.
  std::uint32_t drop_expired(fiber_t* fiber) { return purge_messages<expired_t>(fiber, self_); }

  // The scheduler's message for the pending id becomes this timer's expiry.
  msg_ref_t filter(const msg_ref_t& msg) override {
    timer_msg_t* raw = msg_cast<timer_msg_t>(msg);
    if (!raw || pending_id_ == 0 || raw->timer_id != pending_id_) return msg;
    pending_id_ = 0;
    return msg_ref_t(new expired_t(self_));
  }

  bool is_running() const { return pending_id_ != 0; }
  bool is_attached() const { return owner_ != nullptr; }
  fiber_t* owner() const { return owner_; }
  std::uint32_t pending_id() const { return pending_id_; }

 protected:
  basic_timer_t(self_t* self, bool attach_now) : logger_("fiber_timer"), self_(self) {
    if (attach_now) attach();
  }

  ~basic_timer_t() override {
    if (!owner_) return;
    if (current() != owner_)
      logger_.explode("timer of fiber %u destroyed on another fiber", owner_->id());
    stop();
    detach();
  }

  // Replaces whatever expiry was pending (also one already converted and set
  // aside) with a new one after `delay_ms`.
  void restart(std::uint32_t delay_ms) {
    stop();
    register_expiry(delay_ms);
  }
  void register_expiry(std::uint32_t delay_ms) {
    if (!owner_) logger_.explode("timer started while detached");
    pending_id_ = scheduler_->add_timer(fiber_ref_t(owner_), delay_ms);
  }

  base::logger_t logger_;

 private:
  void cancel_pending() {
    if (pending_id_ == 0) return;
    scheduler_->cancel_timer(pending_id_);
    pending_id_ = 0;
  }

  fiber_t* owner_ = nullptr;
  scheduler_t* scheduler_ = nullptr;
  std::uint32_t pending_id_ = 0;
  self_t* self_;
};

}  // namespace fiber
