#pragma once
// A fiber: a cooperative thread of execution with its own stack and a
// mailbox, run by the one scheduler thread (fiber/scheduler.h). Its body
// typically loops over receive(); a fiber with nothing to do yields and is
// resumed when something is posted to it.

#include <cstdint>
#include <memory>
#include <vector>

#include "base/containers/list.h"
#include "base/functional/ret_method.h"
#include "base/logging/logger.h"
#include "base/memory/acquirable.h"
#include "base/strings/string.h"
#include "base/threading/fiber_id.h"
#include "fiber/context.h"
#include "fiber/fiber_host.h"
#include "fiber/message_queue.h"
#include "fiber/msg.h"
#include "fiber/post.h"
#include "fiber/stack.h"

namespace fiber {

class scheduler_t;
class fiber_t;
using fiber_ref_t = base::auto_acquire_t<fiber_t>;

// Sees every message its fiber receives. The result replaces the message:
// the same one lets it pass, another substitutes it, an empty one swallows
// it. A filter may remove itself from within filter(), no other filter.
class message_filter_t {
 public:
  virtual ~message_filter_t() = default;
  virtual msg_ref_t filter(const msg_ref_t& msg) = 0;
};

// Hears of the end of the fiber it is registered with, on that fiber.
class exit_handler_t {
 public:
  virtual ~exit_handler_t() = default;
  virtual void on_exit(fiber_t* fiber) = 0;
};

class fiber_t : public base::acquirable_t {
 public:
  enum state_t : std::uint32_t {
    state_new = 0,
    state_running = 1,
    state_suspended = 2,
    state_finished = 3,
  };
  static constexpr std::size_t requested_stack_size = fiber_stack_t::default_size;

  // Only the scheduler's spawn operations build fibers. Throws std::bad_alloc
  // when the stack cannot be mapped.
  fiber_t(fiber_host_t* host, const base::ret_method_t<void>& entry, fiber_t* parent,
          const base::string_t& name);
  ~fiber_t() override;
  fiber_t(const fiber_t&) = delete;
  fiber_t& operator=(const fiber_t&) = delete;

  std::uint32_t id() const { return id_; }
  std::uint32_t state() const { return state_; }
  scheduler_t* scheduler() const { return host_->scheduler(); }
  fiber_host_t* host() const { return host_; }
  fiber_t* parent() const { return parent_; }
  const base::string_t& name() const { return name_; }
  // Whether the caller runs on the thread of this fiber's scheduler, the
  // only thread that may touch its mailbox.
  bool on_scheduler_thread() const { return host_->on_scheduler_thread(); }
  // The mapped stack; null once the fiber has finished and its stack is gone.
  const fiber_stack_t* stack() const { return stack_.get(); }

  // "7", "7 'dns'", with the parent "8 'x' (parent: 7 'dns')".
  base::string_t describe(bool with_parent) const;

  // Scheduler side, outside any fiber: runs the fiber until it switches out.
  inline void resume();
  // On the fiber itself: back to the scheduler until resumed. Without
  // `any_state` the fiber must be running.
  inline void yield(bool any_state);

  bool has_messages() const { return !mailbox_.empty(); }
  std::uint32_t message_count() const { return mailbox_.count(); }
  // Never switches; an empty reference when the mailbox is (or, with
  // filters, becomes) empty.
  msg_ref_t pop_message(bool apply_filters);
  // Scheduler thread only: links the message behind the mailbox's tail.
  void append_message(const msg_ref_t& msg);
  // The scheduler's run pass that last looked at this fiber's mailbox.
  std::uint64_t visited_pass() const { return visited_pass_; }
  void set_visited_pass(std::uint64_t pass) { visited_pass_ = pass; }

  // The queues of messages this fiber's waits have set aside
  // (deferred_messages_t registers its own), so that purges and hand-overs
  // reach the messages parked there too.
  void add_set_aside(message_queue_t* queue) { set_aside_.push_back(queue); }
  void remove_set_aside(message_queue_t* queue);
  // Moves the messages `test` selects, first from the set-aside queues
  // (oldest first), then from the mailbox (without filters), into `into`;
  // the rest keep their order. Gives the count moved.
  std::uint32_t take_queued_if(bool (*test)(msg_t* msg, const void* owner), const void* owner,
                               message_queue_t& into);

  // A filter added twice sees each message twice.
  void add_filter(message_filter_t* filter);
  void remove_filter(message_filter_t* filter);
  std::uint32_t filter_count() const { return filters_.count(); }
  // Registered once however often added.
  void add_exit_handler(exit_handler_t* handler);
  void remove_exit_handler(exit_handler_t* handler);

  // The current fiber starts watching this one: it gets one quit_info_msg_t
  // when this fiber ends, or at once when it has ended already.
  void watch();
  // Asks this fiber to end and waits until it has; a fiber joining itself
  // returns at once.
  void join();
  // Joins every fiber whose parent this is, one after another.
  void join_children();

  // Children built and not yet finished (an upper bound: one destroyed
  // unfinished is still counted). Spares the search for children when 0.
  std::uint32_t live_children() const { return live_children_; }

  bool quit_on_receive() const { return quit_on_receive_; }
  void set_quit_on_receive() { quit_on_receive_ = true; }

  // How many fiber::wait_for calls run on this fiber, one inside another's
  // test: a quit ending an inner one must end the ones around it too.
  std::uint32_t wait_depth() const { return wait_depth_; }
  void enter_wait() { ++wait_depth_; }
  void leave_wait() { --wait_depth_; }

  base::logger_t& logger() { return logger_; }

 private:
  static void entry(void* self);
  [[noreturn]] void resume_misuse();
  [[noreturn]] void yield_misuse();
  void release_stack() { stack_.reset(); }
  void run_body();
  [[noreturn]] void end_process(const char* kind, const char* what);
  void notify_watchers();
  void run_exit_handlers();

  base::logger_t logger_;
  std::uint32_t id_;
  base::string_t name_;
  std::unique_ptr<fiber_stack_t> stack_;
  context_t context_;
  base::ret_method_t<void> entry_;
  std::uint32_t state_ = state_new;
  fiber_host_t* host_;
  fiber_t* parent_;
  message_queue_t mailbox_;
  std::uint64_t visited_pass_ = 0;
  std::vector<message_queue_t*> set_aside_;
  base::data::list_t<message_filter_t*> filters_;
  base::data::list_t<fiber_ref_t> watchers_;
  base::data::list_t<exit_handler_t*> exit_handlers_;
  bool quit_on_receive_ = false;
  std::uint32_t wait_depth_ = 0;
  std::uint32_t live_children_ = 0;
};

namespace detail {
// Set by resume() for the time a fiber runs; null outside fibers.
inline thread_local fiber_t* current_fiber = nullptr;
[[noreturn]] void outside_fiber(const char* operation);
}  // namespace detail

// The thread's current fiber, or null.
inline fiber_t* current() { return detail::current_fiber; }
// The current fiber's scheduler, or null outside fibers.
scheduler_t* current_scheduler();

// The next message of the current fiber, waiting for one. A quit_msg_t
// throws quit_exception_t once enable_quit() was called; otherwise, with
// `quit_ends_stream`, it gives an empty reference.
msg_ref_t receive(bool quit_ends_stream);
// The same for `fiber`, which must be the current fiber.
msg_ref_t receive_from(fiber_t* fiber, bool quit_ends_stream);
inline void yield(bool any_state = false) {
  fiber_t* fiber = detail::current_fiber;
  if (!fiber) [[unlikely]]
    detail::outside_fiber("yield");
  fiber->yield(any_state);
}
// From now on a quit_msg_t received by the current fiber throws quit_exception_t.
void enable_quit();
// Pops (with filters) and releases until the mailbox is empty.
void drop_all_messages(fiber_t* fiber);

// The switches are inline: see fiber/context.h.
inline void fiber_t::resume() {
  if (detail::current_fiber == this || state_ == state_finished) [[unlikely]]
    resume_misuse();
  set_current_id(id_);
  fiber_t* previous = detail::current_fiber;
  detail::current_fiber = this;
  context_.resume();
  detail::current_fiber = previous;
  set_current_id(0);
  // The stack is left for good; give it back from here, never from itself.
  if (context_.finished()) [[unlikely]]
    release_stack();
}

inline void fiber_t::yield(bool any_state) {
  if (detail::current_fiber != this || (state_ != state_running && !any_state)) [[unlikely]]
    yield_misuse();
  const std::uint32_t remembered = state_;
  state_ = state_suspended;
  context_.suspend();
  state_ = remembered;
}

}  // namespace fiber
