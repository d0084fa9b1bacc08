/*
 * Runs a fiber from its first frame to its last and moves messages through its mailbox. The
 * scheduler resumes a fiber into entry(), which runs the body, tells the watchers, runs the exit
 * handlers, joins the children and only then marks the fiber finished. post() appends directly on
 * the scheduler thread and goes through the host from elsewhere; receive_from() yields until there
 * is mail, then pops through the filters and applies the quit rules. The thread-local current
 * fiber decides which calls are allowed, and misuse ends in a logger's explode().
 */
#include "fiber/fiber.h"

#include <atomic>

#include "base/error/exception.h"
#include "base/threading/fiber_id.h"
#include "fiber/core_msgs.h"
#include "fiber/quit_exception.h"

namespace fiber {

namespace {

// Starts at 1, since resume() sets the current id to 0 when control is back outside the fiber.
std::atomic<std::uint32_t> fiber_id_counter{1};

base::logger_t& free_logger() {
  static base::logger_t logger("fiber");
  return logger;
}

fiber_t* require_current(const char* what) {
  fiber_t* fiber = detail::current_fiber;
  if (!fiber) detail::outside_fiber(what);
  return fiber;
}

}  // namespace

void detail::outside_fiber(const char* operation) {
  free_logger().explode("%s called outside a fiber", operation);
}

// context_ is built from *stack_, so stack_ has to stay declared before it in the class: members
// are initialised in declaration order, not in the order of this list.
fiber_t::fiber_t(fiber_host_t* host, const base::ret_method_t<void>& entry, fiber_t* parent,
                 const base::string_t& name)
    : logger_("fiber"),
      id_(fiber_id_counter.fetch_add(1)),
      name_(name),
      stack_(std::make_unique<fiber_stack_t>(requested_stack_size)),
      context_(*stack_, &fiber_t::entry, this),
      entry_(entry),
      host_(host),
      parent_(parent) {
  // Counted at construction, so a child that has not run yet is already seen; entry() takes it off
  // when the child finishes.
  if (parent_) ++parent_->live_children_;
}

fiber_t::~fiber_t() {
  // The fiber owns its stack, which must not go while this destructor is running on it.
  if (detail::current_fiber == this) logger_.explode("fiber %u destroyed on its own stack", id_);
  mailbox_.clear();
  if (state_ != state_finished)
    logger_.warning("fiber %s destroyed before it finished (state %u)", describe(false).c_str(),
                    state_);
}

base::string_t fiber_t::describe(bool with_parent) const {
  base::string_t own = name_.empty() ? base::string_t::format("%u", id_)
                                     : base::string_t::format("%u '%s'", id_, name_.c_str());
  if (!with_parent || !parent_) return own;
  return base::string_t::format("%s (parent: %s)", own.c_str(), parent_->describe(false).c_str());
}

void fiber_t::resume_misuse() {
  if (detail::current_fiber == this) logger_.explode("fiber %u resumed while current", id_);
  logger_.explode("fiber %u resumed after it finished", id_);
}

void fiber_t::yield_misuse() {
  if (detail::current_fiber != this) logger_.explode("fiber %u yields while not current", id_);
  logger_.explode("fiber %u yields in state %u", id_, state_);
}

void fiber_t::append_message(const msg_ref_t& msg) {
  mailbox_.push(msg);
  // While pass_ is 5, a waiting fiber stamped 5 sets the host's note for another pass; one stamped
  // 4 is still to be looked at and needs none.
  host_->note_mail(visited_pass_, this == detail::current_fiber);
}

// Loops until a message survives the filters or the mailbox is empty, so an empty result means an
// empty mailbox even when filters swallowed messages on the way.
msg_ref_t fiber_t::pop_message(bool apply_filters) {
  for (;;) {
    msg_ref_t msg = mailbox_.pop();
    if (!msg.get() || !apply_filters) return msg;

    for (auto it = filters_.begin(); msg.get() && it != filters_.end();) {
      message_filter_t* filter = *it;
      ++it;  // the filter may remove itself
      msg_ref_t out = filter->filter(msg);
      // Most filters pass the message on: keep the holder as it is then.
      if (out.get() != msg.get()) msg = static_cast<msg_ref_t&&>(out);
    }
    if (!msg.get()) continue;  // swallowed: the filters see the next one from the start

    if (msg->next.get()) {
      // A filter gave a chain: hand out the first, the rest goes in front.
      msg_ref_t rest = msg->next;
      // Cut the head off, or the caller would get the whole chain as well. With c1, c2, c3 given,
      // c1 is returned and c2, c3 lead the mailbox, each going through the filters when popped
      // with them in its turn.
      msg->next = msg_ref_t();
      mailbox_.push_front_chain(rest);
    }
    return msg;
  }
}

void fiber_t::remove_set_aside(message_queue_t* queue) {
  for (auto it = set_aside_.begin(); it != set_aside_.end(); ++it) {
    if (*it == queue) {
      set_aside_.erase(it);
      return;
    }
  }
}

namespace {
// Empties the queue and refills it from `kept`, so both groups keep their order. `into` must be
// another queue, or selected messages would be popped again without end.
std::uint32_t take_from(message_queue_t& queue, bool (*test)(msg_t*, const void*),
                        const void* owner, message_queue_t& into) {
  std::uint32_t taken = 0;
  message_queue_t kept;
  for (msg_ref_t msg = queue.pop(); msg; msg = queue.pop()) {
    if (test(msg.get(), owner)) {
      into.push(msg);
      ++taken;
    } else {
      kept.push(msg);
    }
  }
  for (msg_ref_t msg = kept.pop(); msg; msg = kept.pop()) queue.push(msg);
  return taken;
}
}  // namespace

std::uint32_t fiber_t::take_queued_if(bool (*test)(msg_t*, const void*), const void* owner,
                                      message_queue_t& into) {
  std::uint32_t taken = 0;
  // The outermost wait set its messages aside first.
  for (message_queue_t* queue : set_aside_) taken += take_from(*queue, test, owner, into);
  return taken + take_from(mailbox_, test, owner, into);
}

void fiber_t::add_filter(message_filter_t* filter) { filters_.push_back(filter); }

void fiber_t::remove_filter(message_filter_t* filter) {
  for (auto it = filters_.begin(); it != filters_.end(); ++it) {
    if (*it == filter) {
      filters_.erase(it);
      return;
    }
  }
}

void fiber_t::add_exit_handler(exit_handler_t* handler) {
  for (exit_handler_t* registered : exit_handlers_)
    if (registered == handler) return;
  exit_handlers_.push_back(handler);
}

void fiber_t::remove_exit_handler(exit_handler_t* handler) {
  for (auto it = exit_handlers_.begin(); it != exit_handlers_.end(); ++it) {
    if (*it == handler) {
      exit_handlers_.erase(it);
      return;
    }
  }
}

void fiber_t::watch() {
  fiber_t* watcher = require_current("watch");
  if (state_ == state_finished) {
    // Too late for notify_watchers(), so the notice is posted here, once for each such call of
    // watch().
    post(watcher, msg_ref_t(new quit_info_msg_t(this)));
    return;
  }
  for (const fiber_ref_t& registered : watchers_)
    if (registered.get() == watcher) return;
  watchers_.push_back(fiber_ref_t(watcher));
}

void fiber_t::join() {
  // A fiber is in state_running only while it executes, as yield() marks it suspended; on the
  // scheduler thread this therefore means a fiber joining itself.
  if (host_->on_scheduler_thread() && state_ == state_running) return;
  host_->join_fiber(this);
}

void fiber_t::join_children() { host_->join_children(this); }

void fiber_t::notify_watchers() {
  while (!watchers_.empty()) {
    fiber_ref_t watcher = watchers_.front();
    post(watcher.get(), msg_ref_t(new quit_info_msg_t(this)));
    watchers_.pop_front();
  }
}

void fiber_t::run_exit_handlers() {
  while (!exit_handlers_.empty()) {
    // Taking the front anew each time lets a handler add or remove others; ones it adds run in
    // this same loop.
    exit_handler_t* handler = exit_handlers_.front();
    handler->on_exit(this);  // still registered during the call
    remove_exit_handler(handler);
  }
}

void fiber_t::run_body() {
  // Nothing may leave the fiber's bottom frame: an exception that the body
  // does not handle ends the process here, with its message in the log.
  // Nothing owning may live in this frame while the body runs: a fiber that
  // never finishes leaves its stack behind unwound.
  try {
    entry_.invoke();
  } catch (const quit_exception_t& e) {
    // Allowed only with quit_on_receive_ set; the function then returns normally, so that entry()
    // goes on with the exit work.
    if (!quit_on_receive_) end_process("unexpected quit exception", e.what());
    logger_.info("fiber %s ends on quit", describe(true).c_str());
  } catch (const base::exception_t& e) {
    end_process("exception", e.what());
  } catch (const std::exception& e) {
    end_process("foreign exception", e.what());
  } catch (...) {
    end_process("unknown exception", "");
  }
}

void fiber_t::end_process(const char* kind, const char* what) {
  logger_.crash("fiber %s: %s: %s", describe(true).c_str(), kind, what);
  logger_.explode("fiber %s ends the process: %s: %s", describe(true).c_str(), kind, what);
}

void fiber_t::entry(void* self) {
  auto* fiber = static_cast<fiber_t*>(self);
  fiber->logger_.debug("fiber %s starts", fiber->describe(true).c_str());
  fiber->state_ = state_running;

  fiber->run_body();
  // The body's bound objects go now, not when the fiber object goes.
  fiber->entry_ = base::ret_method_t<void>();

  fiber->notify_watchers();
  fiber->run_exit_handlers();
  fiber->logger_.debug("fiber %s ends", fiber->describe(true).c_str());
  fiber->join_children();
  // Set only after the children are joined: until then watch() registers the caller, and from here
  // on it posts the notice itself.
  fiber->state_ = state_finished;
  if (fiber->parent_) --fiber->parent_->live_children_;
  // Fibers that began watching while the children were joined are told too.
  fiber->notify_watchers();
  fiber->mailbox_.clear();
  fiber->context_.finish();
}

scheduler_t* current_scheduler() {
  return detail::current_fiber ? detail::current_fiber->scheduler() : nullptr;
}

void post(fiber_t* fiber, const msg_ref_t& msg) {
  if (!fiber || !msg.get()) return;
  fiber_host_t* host = fiber->host();
  if (host->on_scheduler_thread())
    fiber->append_message(msg);
  else
    host->post_from_thread(fiber_ref_t(fiber), msg);
}

msg_ref_t receive(bool quit_ends_stream) {
  return receive_from(require_current("receive"), quit_ends_stream);
}

msg_ref_t receive_from(fiber_t* fiber, bool quit_ends_stream) {
  if (fiber != detail::current_fiber)
    free_logger().explode("receive for a fiber that is not current");
  for (;;) {
    while (!fiber->has_messages()) fiber->yield(false);
    msg_ref_t msg = fiber->pop_message(true);
    if (!msg.get()) continue;
    // Tested after the filters, so a filter can swallow or replace a quit. quit_on_receive() wins
    // over `quit_ends_stream`; with neither set, the quit is returned like any other message.
    if (msg_cast<quit_msg_t>(msg)) {
      fiber->logger().debug("fiber %s receives quit (quit on receive %i, ends stream %i)",
                            fiber->describe(false).c_str(), fiber->quit_on_receive() ? 1 : 0,
                            quit_ends_stream ? 1 : 0);
      if (fiber->quit_on_receive()) throw quit_exception_t();
      if (quit_ends_stream) return msg_ref_t();
    }
    return msg;
  }
}

void enable_quit() { require_current("enable_quit")->set_quit_on_receive(); }

void drop_all_messages(fiber_t* fiber) {
  while (fiber->pop_message(true).get()) {
  }
}

}  // namespace fiber
