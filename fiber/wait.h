#pragma once
// The one loop of "wait for a particular message before a deadline and set
// the rest aside". The test sees every message the fiber receives and says
// what becomes of it:
//
//   fiber::timer_t timer;
//   timer.start(timeout_ms);
//   const fiber::wait_end_t end = fiber::wait_for(
//       [&](const fiber::msg_ref_t& msg) {
//         if (auto* reply = fiber::msg_cast<reply_msg_t>(msg)) { ...; return fiber::step_t::done; }
//         return fiber::step_t::set_aside;
//       },
//       &timer);
//
// Set-aside messages go back to the mailbox when the wait ends, behind the
// ones that arrived meanwhile but ahead of later messages of their own
// source (deferred_messages_t), so one stream's or link's order survives.

#include "fiber/core_msgs.h"
#include "fiber/deferred_messages.h"
#include "fiber/fiber.h"
#include "fiber/msg.h"
#include "fiber/timer.h"

namespace fiber {

// What a wait's test makes of one message.
enum class step_t {
  set_aside,  // not this wait's: back to the mailbox afterwards
  handled,    // taken, and the wait goes on
  done,       // taken, and the wait ends
};

// How a wait ended.
enum class wait_end_t { done, timeout, quit };

namespace detail {
class wait_nesting_t {
 public:
  wait_nesting_t() : self_(current()) { self_->enter_wait(); }
  ~wait_nesting_t() { self_->leave_wait(); }
  wait_nesting_t(const wait_nesting_t&) = delete;
  wait_nesting_t& operator=(const wait_nesting_t&) = delete;
  // A quit taken by a wait inside another's test is the outer wait's too:
  // without it the outer one would wait on timers a scheduler that shuts
  // down never fires.
  void pass_quit_outwards() const {
    if (self_->wait_depth() > 1) post(self_, msg_ref_t(new quit_msg_t()));
  }

 private:
  fiber_t* self_;
};
}  // namespace detail

// In a fiber. Ends when the test says done, when `timer` (if given) expires
// or on a quit; with `quit_ends_wait` false a quit_msg_t goes to the test
// like any other message. A quit that ends a wait nested in another wait's
// test ends the enclosing waits as well.
template <class test_t>
wait_end_t wait_for(test_t&& test, const timer_t* timer = nullptr, bool quit_ends_wait = true) {
  if (current() == nullptr) detail::outside_fiber("wait_for");
  const detail::wait_nesting_t nesting;
  deferred_messages_t set_aside;
  for (;;) {
    const msg_ref_t msg = receive(quit_ends_wait);
    if (!msg) {
      nesting.pass_quit_outwards();
      return wait_end_t::quit;
    }
    if (timer && msg_match<timer_t::expired_t>(timer, msg)) return wait_end_t::timeout;
    switch (test(msg)) {
      case step_t::done:
        return wait_end_t::done;
      case step_t::handled:
        break;
      case step_t::set_aside:
        set_aside.defer(msg);
        break;
    }
  }
}

}  // namespace fiber
