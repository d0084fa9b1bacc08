#include "fiber/scheduler.h"

#include <mutex>

#include "base/threading/thread_id.h"
#include "fiber/core_msgs.h"
#include "fiber/deferred_messages.h"
#include "fiber/wait.h"

namespace fiber {

namespace {

using lock_t = std::unique_lock<base::mutex_t>;

template <class T>
void empty_keeping_capacity(base::data::array_t<T>& array) {
  while (!array.empty()) array.remove_at(array.count() - 1);
}

std::uint64_t user_value_of(base::waitable_t* waitable) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(waitable));
}

base::waitable_t* waitable_of(std::uint64_t user_value) {
  return reinterpret_cast<base::waitable_t*>(static_cast<std::uintptr_t>(user_value));
}

}  // namespace

scheduler_t::scheduler_t(i_time_source_t* time_source)
    : fiber_host_t(this),
      logger_("fiber_scheduler"),
      own_clock_(time_source ? nullptr : new stopwatch_time_source_t()),
      clock_(time_source ? time_source : own_clock_.get()) {
  fired_waitables_.set_capacity(5);
  fired_events_.set_capacity(5);
}

scheduler_t::~scheduler_t() {
  if (!run_list_.empty() || !new_fibers_.empty())
    logger_.info("scheduler destroyed with %u running and %u new fibers", run_list_.count(),
                 new_fibers_.count());
  // Parked fibers first: a joiner may be the last holder of its target.
  join_list_.clear();
  join_target_.reset();
  run_list_.clear();
  {
    lock_t lock(lists_mutex_);
    new_fibers_.clear();
  }
  {
    lock_t lock(timer_mutex_);
    timers_.clear();
  }
  {
    lock_t lock(calls_mutex_);
    calls_.clear();
  }
}

void scheduler_t::check_thread(const char* operation) {
  if (!on_scheduler_thread()) logger_.explode("%s called off the scheduler thread", operation);
}

std::uint64_t scheduler_t::now_ms() {
  return static_cast<std::uint64_t>(static_cast<double>(clock_->elapsed_us()) / 1000.0);
}

// --- running -------------------------------------------------------------

std::uint32_t scheduler_t::run() {
  thread_id_.store(base::current_thread_id());
  logger_.info("scheduler starts");
  if (!events_registered_) {
    wait_set_.add(&quit_event_, base::wait_set_t::readable, user_value_of(&quit_event_),
                  "scheduler quit event");
    wait_set_.add(&wake_event_, base::wait_set_t::readable, user_value_of(&wake_event_),
                  "scheduler wake event");
    events_registered_ = true;
  }

  for (;;) {
    if (wait_set_.wait(wait_time_ms()) == base::wait_error) {
      logger_.explode("scheduler wait failed");
    }
    fire_timers();
    const bool quit = dispatch_waitables();
    run_queued_calls();
    admit_new_fibers();
    run_fibers();
    if (quit) {
      shut_down();
      break;
    }
    lock_t lock(lists_mutex_);
    if (new_fibers_.empty() && run_list_.empty()) {
      logger_.info("scheduler has no fibers left");
      break;
    }
  }
  logger_.info("scheduler ends with exit code %u", exit_code_.load());
  return exit_code_.load();
}

std::uint32_t scheduler_t::wait_time_ms() {
  lock_t lock(timer_mutex_);
  if (timers_.empty()) return 0;
  const std::uint64_t now = now_ms();
  const std::uint64_t due = timers_.head_due_ms();
  return now < due ? static_cast<std::uint32_t>(due - now) : 1;
}

void scheduler_t::fire_timers() {
  lock_t lock(timer_mutex_);
  const std::uint64_t now = now_ms();
  std::uint32_t id;
  fiber_ref_t fiber;
  while (timers_.pop_due(now, id, fiber)) post(fiber.get(), msg_ref_t(new timer_msg_t(id)));
}

bool scheduler_t::dispatch_waitables() {
  empty_keeping_capacity(fired_waitables_);
  empty_keeping_capacity(fired_events_);
  bool quit = false;
  {
    lock_t lock(waitables_mutex_);
    for (wait_set_.fired_begin(); wait_set_.fired_valid(); wait_set_.fired_next()) {
      base::waitable_t* waitable = waitable_of(wait_set_.fired_user_value());
      if (waitable_entry_t* entry = find_waitable(waitable)) {
        if (entry->callback.is_valid())
          fired_waitables_.append(fired_waitable_t{entry->callback, wait_set_.fired_flags()});
      } else if (waitable == &quit_event_) {
        quit = true;
      } else if (auto found = events_.find(waitable); found != events_.end()) {
        fired_events_.append(fired_event_t{waitable, found->second});
      }
      // The wake event needs nothing more: the wait consumed its signal.
    }
  }
  for (const fired_waitable_t& fired : fired_waitables_) fired.callback(fired.flags);
  for (const fired_event_t& fired : fired_events_) fired.callback(fired.waitable);
  return quit;
}

void scheduler_t::run_queued_calls() {
  lock_t lock(calls_mutex_);
  while (!calls_.empty()) {
    base::ret_method_t<void> call = calls_.front();
    calls_.pop_front();
    lock.unlock();
    call.invoke_if_valid();
    lock.lock();
  }
}

void scheduler_t::admit_new_fibers() {
  lock_t lock(lists_mutex_);
  for (const fiber_ref_t& fiber : new_fibers_) run_list_.push_back(fiber);
  new_fibers_.clear();
}

void scheduler_t::run_fibers() {
  const std::int64_t started_us = clock_->elapsed_us();
  std::uint64_t visits = 0;
  base::data::list_t<fiber_ref_t> wake_up;
  // Another pass only when mail went to a fiber this pass has gone by, or
  // a resumed fiber left mail unread: a last pass that would resume no
  // fiber costs a visit to every fiber.
  for (bool again = true; again;) {
    again = false;
    ++pass_;
    mail_behind_ = false;
    for (auto it = run_list_.begin(); it != run_list_.end();) {
      auto entry = it;
      ++it;  // the entry may go
      fiber_t* fiber = entry->get();
      // Past a million visits the clock is read on every 1024th only: a
      // clock read costs more than a visit.
      if (++visits > watchdog_visits && (visits & 1023) == 0 &&
          clock_->elapsed_us() - started_us > watchdog_us)
        logger_.explode("fibers ran for more than %lli us without settling (%llu visits)",
                        static_cast<long long>(clock_->elapsed_us() - started_us),
                        static_cast<unsigned long long>(visits));
      fiber->set_visited_pass(pass_);
      if (fiber->state() != fiber_t::state_new && !fiber->has_messages()) continue;

      if (join_target_) join_target_.reset();
      fiber->resume();
      if (join_target_)
        park_joiner(entry, fiber);
      else if (fiber->state() == fiber_t::state_finished)
        finish_fiber(entry, fiber, wake_up);
      else if (fiber->has_messages())
        again = true;
    }
    if (mail_behind_) again = true;
    if (!wake_up.empty()) {
      for (const fiber_ref_t& fiber : wake_up) run_list_.push_back(fiber);
      wake_up.clear();
      again = true;
    }
  }
}

void scheduler_t::finish_fiber(base::data::list_t<fiber_ref_t>::iterator& entry, fiber_t* fiber,
                               base::data::list_t<fiber_ref_t>& wake_up) {
  logger_.info("fiber %s finished", fiber->describe(true).c_str());
  for (auto it = join_list_.begin(); it != join_list_.end();) {
    auto pair = it;
    ++it;
    if (pair->target.get() != fiber) continue;
    wake_up.push_back(pair->joiner);
    join_list_.erase(pair);
  }
  run_list_.erase(entry);  // may be the last reference
}

void scheduler_t::park_joiner(base::data::list_t<fiber_ref_t>::iterator& entry, fiber_t* joiner) {
  fiber_ref_t target = join_target_;
  join_target_.reset();
  logger_.info("fiber %s joins %s", joiner->describe(true).c_str(), target->describe(true).c_str());
  join_list_.push_back(join_pair_t{target, fiber_ref_t(joiner)});
  post(target.get(), msg_ref_t(new quit_msg_t()));
  // Waiting in the mailbox when the joiner runs again.
  post(joiner, msg_ref_t(new quit_done_msg_t()));
  run_list_.erase(entry);
}

void scheduler_t::shut_down() {
  check_thread("shut_down");
  logger_.info("scheduler shuts down");

  base::data::list_t<fiber_ref_t> roots;
  {
    lock_t lock(lists_mutex_);
    for (const fiber_ref_t& fiber : new_fibers_)
      if (!fiber->parent()) roots.push_back(fiber);
  }
  for (const fiber_ref_t& fiber : run_list_)
    if (!fiber->parent()) roots.push_back(fiber);
  for (const fiber_ref_t& fiber : roots) post(fiber.get(), msg_ref_t(new quit_msg_t()));
  roots.clear();

  run_fibers();
  // Fibers born while the others ended run too: a fiber joining one (a
  // search restarted just before the quit) would wait for it for ever.
  for (std::uint32_t round = 0; round < shutdown_admission_rounds; ++round) {
    {
      lock_t lock(lists_mutex_);
      if (new_fibers_.empty()) break;
      for (const fiber_ref_t& fiber : new_fibers_)
        if (!fiber->parent()) roots.push_back(fiber);
    }
    for (const fiber_ref_t& fiber : roots) post(fiber.get(), msg_ref_t(new quit_msg_t()));
    roots.clear();
    admit_new_fibers();
    run_fibers();
  }

  lock_t lock(lists_mutex_);
  if (new_fibers_.empty() && run_list_.empty()) {
    logger_.info("every fiber ended on quit");
    return;
  }
  logger_.error("fibers left after shutdown: %u new, %u running", new_fibers_.count(),
                run_list_.count());
  logger_.info("left new: %s", describe_list(new_fibers_).c_str());
  logger_.info("left running: %s", describe_list(run_list_).c_str());
}

base::string_t scheduler_t::describe_list(const base::data::list_t<fiber_ref_t>& fibers) const {
  base::string_t text;
  for (const fiber_ref_t& fiber : fibers) text.append_joined(fiber->describe(true), ", ");
  return text;
}

// --- quitting --------------------------------------------------------------

void scheduler_t::quit(std::uint32_t exit_code) {
  std::uint32_t expected = 0;
  if (exit_code_.compare_exchange_strong(expected, exit_code)) {
    logger_.info("scheduler asked to quit with %u", exit_code);
    quit_event_.signal();
  } else if (exit_code != 0) {
    logger_.error("scheduler asked to quit with %u, keeps %u", exit_code, expected);
  }
}

void scheduler_t::request_quit() {
  if (exit_code_.load() != 0) return;
  logger_.info("scheduler asked to quit with 0");
  quit_event_.signal();
}

// --- timers ------------------------------------------------------------------

std::uint32_t scheduler_t::add_timer(const fiber_ref_t& fiber, std::uint32_t delay_ms) {
  bool became_head = false;
  std::uint32_t id;
  {
    lock_t lock(timer_mutex_);
    id = timers_.add(now_ms() + delay_ms, fiber, became_head);
  }
  if (became_head && !on_scheduler_thread()) wake_event_.signal();
  return id;
}

bool scheduler_t::cancel_timer(std::uint32_t timer_id) {
  bool head_changed = false;
  {
    lock_t lock(timer_mutex_);
    if (!timers_.cancel(timer_id, head_changed)) return false;
  }
  if (head_changed && !on_scheduler_thread()) wake_event_.signal();
  return true;
}

std::uint32_t scheduler_t::timer_count() {
  lock_t lock(timer_mutex_);
  return timers_.count();
}

// --- posting -------------------------------------------------------------------

namespace {
struct delivery_t {
  fiber_ref_t fiber;
  msg_ref_t msg;
  void operator()() const { fiber->append_message(msg); }
};
}  // namespace

void scheduler_t::post_from_thread(const fiber_ref_t& fiber, const msg_ref_t& msg) {
  post_call(base::ret_method_t<void>(delivery_t{fiber, msg}));
}

void scheduler_t::post_call(const base::ret_method_t<void>& call) {
  if (call.is_valid()) {
    lock_t lock(calls_mutex_);
    calls_.push_back(call);
  }
  wake_event_.signal();
}

// --- fibers ----------------------------------------------------------------------

void scheduler_t::register_fiber(const fiber_ref_t& fiber) {
  logger_.info("spawn %s fiber %s", fiber->parent() ? "child" : "root",
               fiber->describe(true).c_str());
  {
    lock_t lock(lists_mutex_);
    new_fibers_.push_back(fiber);
  }
  wake_event_.signal();
}

std::uint32_t scheduler_t::new_fiber_count() {
  lock_t lock(lists_mutex_);
  return new_fibers_.count();
}

void scheduler_t::join_fiber(const fiber_ref_t& target) { join_fiber(target.get()); }

void scheduler_t::join_fiber(fiber_t* target) {
  check_thread("join_fiber");
  if (!target || target->state() == fiber_t::state_finished) return;
  fiber_t* joiner = current();
  if (!joiner) logger_.explode("join outside a fiber");

  // While parked the joiner keeps nothing counted on its stack: a joiner that
  // never comes back (released with the scheduler) must not pin its target.
  const std::uint32_t target_id = target->id();
  join_target_ = fiber_ref_t(target);
  joiner->yield(true);  // parked until the target has ended

  {
    // Everything that reached the joiner meanwhile, a quit_msg_t included,
    // goes back to its mailbox afterwards: a join neither loses a request to
    // end nor throws one out of a destructor that joins.
    deferred_messages_t deferred(joiner);
    for (;;) {
      msg_ref_t msg = joiner->pop_message(true);
      if (!msg) {
        joiner->yield(true);
        continue;
      }
      if (msg_cast<quit_done_msg_t>(msg)) break;
      deferred.defer(msg);
    }
  }
  logger_.debug("fiber %s joined %u", joiner->describe(true).c_str(), target_id);
}

fiber_t* scheduler_t::find_child(fiber_t* parent) {
  {
    lock_t lock(lists_mutex_);
    for (const fiber_ref_t& fiber : new_fibers_)
      if (fiber->parent() == parent) return fiber.get();
  }
  for (const fiber_ref_t& fiber : run_list_)
    if (fiber->parent() == parent) return fiber.get();
  // A child parked in a join of its own must end before its parent too.
  for (const join_pair_t& pair : join_list_)
    if (pair.joiner->parent() == parent) return pair.joiner.get();
  return nullptr;
}

void scheduler_t::join_children(const fiber_ref_t& parent) { join_children(parent.get()); }

void scheduler_t::join_children(fiber_t* parent) {
  check_thread("join_children");
  if (!parent || parent->live_children() == 0) return;
  for (fiber_t* child = find_child(parent); child; child = find_child(parent)) join_fiber(child);
}

// --- waitables -------------------------------------------------------------------

scheduler_t::waitable_entry_t* scheduler_t::find_waitable(base::waitable_t* waitable) {
  for (waitable_entry_t& entry : waitables_)
    if (entry.waitable == waitable) return &entry;
  return nullptr;
}

void scheduler_t::add_waitable(base::waitable_t* waitable, std::uint32_t flags,
                               const waitable_callback_t& callback, const char* name) {
  check_thread("add_waitable");
  if (!waitable) return;
  lock_t lock(waitables_mutex_);
  if (waitable_entry_t* entry = find_waitable(waitable)) {
    // One wait-set entry per waitable: a second registration replaces the
    // callback and the flags, so the callback still runs once per firing.
    entry->callback = callback;
    wait_set_.modify(waitable, flags, base::wait_set_t::modify_set);
    return;
  }
  waitables_.push_back(waitable_entry_t{waitable, callback});
  wait_set_.add(waitable, flags, user_value_of(waitable), name);
}

void scheduler_t::update_waitable_events(base::waitable_t* waitable, std::uint32_t mask,
                                         std::uint32_t mode) {
  check_thread("update_waitable_events");
  wait_set_.modify(waitable, mask, mode);
}

void scheduler_t::remove_waitable(base::waitable_t* waitable) {
  check_thread("remove_waitable");
  if (!waitable) return;
  lock_t lock(waitables_mutex_);
  for (auto it = waitables_.begin(); it != waitables_.end(); ++it) {
    if (it->waitable == waitable) {
      waitables_.erase(it);
      break;
    }
  }
  wait_set_.remove(waitable);
}

void scheduler_t::add_event_callback(base::waitable_t* waitable, const event_callback_t& callback) {
  lock_t lock(waitables_mutex_);
  if (events_.count(waitable)) return;
  events_.emplace(waitable, callback);
  wait_set_.add(waitable, base::wait_set_t::readable, user_value_of(waitable), "event callback");
}

void scheduler_t::remove_event_callback(base::waitable_t* waitable) {
  lock_t lock(waitables_mutex_);
  if (events_.erase(waitable)) wait_set_.remove(waitable);
}

// --- free functions --------------------------------------------------------------

namespace {

base::logger_t& free_logger() {
  static base::logger_t logger("fiber_scheduler");
  return logger;
}

fiber_ref_t build(scheduler_t* scheduler, const base::ret_method_t<void>& entry, fiber_t* parent,
                  const base::string_t& name) {
  fiber_ref_t fiber(new fiber_t(scheduler, entry, parent, name));
  scheduler->register_fiber(fiber);
  return fiber;
}

}  // namespace

fiber_ref_t spawn(scheduler_t* scheduler, const base::ret_method_t<void>& entry,
                  const base::string_t& name) {
  return build(scheduler, entry, nullptr, name);
}

fiber_ref_t spawn_child(scheduler_t* scheduler, const base::ret_method_t<void>& entry,
                        const base::string_t& name) {
  if (!scheduler->on_scheduler_thread())
    free_logger().explode("spawn_child called off the scheduler thread");
  fiber_t* parent = current();
  if (!parent) free_logger().explode("spawn_child called outside a fiber");
  return build(scheduler, entry, parent, name);
}

bool sleep(std::uint32_t ms) {
  fiber_t* fiber = current();
  if (!fiber) free_logger().explode("sleep called outside a fiber");
  const std::uint32_t id = fiber->scheduler()->add_timer(fiber_ref_t(fiber), ms);
  return wait_for([id](const msg_ref_t& msg) {
           timer_msg_t* timer = msg_cast<timer_msg_t>(msg);
           return timer && timer->timer_id == id ? step_t::done : step_t::set_aside;
         }) == wait_end_t::done;
}

scheduler_quit_guard_t::scheduler_quit_guard_t() : scheduler_(current_scheduler()) {
  if (!scheduler_) free_logger().explode("scheduler quit guard outside a fiber");
}

scheduler_quit_guard_t::~scheduler_quit_guard_t() { scheduler_->request_quit(); }

scheduler_scope_t::scheduler_scope_t() : logger_("fiber_scope") {}

scheduler_scope_t::~scheduler_scope_t() {
  fiber_t* fiber = current();
  if (!fiber) logger_.explode("scheduler scope left outside a fiber");
  fiber->join_children();
}

}  // namespace fiber
