#pragma once
// Runs every fiber of a process on one thread. One cycle: wait on the quit
// and wake events and the registered waitables (time limit: the earliest
// timer), post timer_msg_t for the timers that fell due, run the callbacks
// of the waitables that fired, run the calls other threads queued, admit new
// fibers, and resume fibers until none has anything left to do.

#include <cstdint>
#include <map>
#include <memory>

#include "base/containers/array.h"
#include "base/containers/list.h"
#include "base/functional/ret_method.h"
#include "base/logging/logger.h"
#include "base/strings/string.h"
#include "base/sync/event.h"
#include "base/sync/mutex.h"
#include "base/sync/wait_set.h"
#include "base/sync/waitable.h"
#include "fiber/fiber.h"
#include "fiber/fiber_host.h"
#include "fiber/time_source.h"
#include "fiber/timer_list.h"

namespace fiber {

class scheduler_t final : public fiber_host_t {
 public:
  // Gets the fired event flags.
  using waitable_callback_t = base::compact_method_t<void(std::uint32_t)>;
  // Gets the waitable that fired.
  using event_callback_t = base::compact_method_t<void(base::waitable_t*)>;

  // A single run of fibers that has made more than a million visits and
  // taken more than five seconds ends the process: fibers that never stop
  // posting to each other starve everything else. Past the millionth visit
  // the clock is sampled every 1024 visits.
  static constexpr std::uint64_t watchdog_visits = 1000000;
  static constexpr std::int64_t watchdog_us = 4999999;
  // At shutdown, how often fibers spawned while the others end are let in
  // and run: each round may spawn more, the bound ends a chain that never stops.
  static constexpr std::uint32_t shutdown_admission_rounds = 64;

  // `time_source` (not owned) replaces the scheduler's stopwatch; tests pass one.
  explicit scheduler_t(i_time_source_t* time_source = nullptr);
  ~scheduler_t();
  scheduler_t(const scheduler_t&) = delete;
  scheduler_t& operator=(const scheduler_t&) = delete;

  // Runs on the calling thread until asked to quit, until the last fiber has
  // ended, or until waiting fails; gives the exit code.
  std::uint32_t run();

  // Any thread. The first non-zero code stays.
  void quit(std::uint32_t exit_code);
  // Any thread: quit with 0 unless a code is stored already.
  void request_quit();
  std::uint32_t exit_code() const { return exit_code_.load(); }

  // Any thread. Timer ids start at 1 and never are 0.
  std::uint32_t add_timer(const fiber_ref_t& fiber, std::uint32_t delay_ms);
  // False when the timer is not pending (fired, cancelled or unknown); a
  // timer_msg_t already posted is not recalled.
  bool cancel_timer(std::uint32_t timer_id);

  // Any thread: the posting is carried out on the scheduler thread.
  void post_from_thread(const fiber_ref_t& fiber, const msg_ref_t& msg) override;
  // Any thread: `call` runs on the scheduler thread, outside any fiber.
  void post_call(const base::ret_method_t<void>& call);

  // Scheduler thread only.
  void add_waitable(base::waitable_t* waitable, std::uint32_t flags,
                    const waitable_callback_t& callback, const char* name);
  // Mode 0 keeps only the mask's bits, 1 adds them, 2 sets the flags to the mask.
  void update_waitable_events(base::waitable_t* waitable, std::uint32_t mask, std::uint32_t mode);
  void remove_waitable(base::waitable_t* waitable);
  // Called in a fiber: asks `target` to end and parks the caller until it has.
  // Messages that reach the caller meanwhile are kept, quit_msg_t included.
  void join_fiber(const fiber_ref_t& target);
  void join_fiber(fiber_t* target) override;
  // Called in a fiber: joins every child of `parent`, one after another,
  // also those parked in joins of their own.
  void join_children(const fiber_ref_t& parent);
  void join_children(fiber_t* parent) override;

  // Scheduler thread (from fibers): a callback when the waitable is readable.
  void add_event_callback(base::waitable_t* waitable, const event_callback_t& callback);
  void remove_event_callback(base::waitable_t* waitable);

  // Registers a freshly built fiber; it first runs in a later cycle.
  void register_fiber(const fiber_ref_t& fiber);

  // The scheduler's clock, in milliseconds.
  std::uint64_t now_ms();
  // The limit of the next wait: 0 (none) without timers, else the time to
  // the earliest timer, at least 1 ms.
  std::uint32_t wait_time_ms();
  std::uint32_t timer_count();
  std::uint32_t new_fiber_count();
  std::uint32_t run_fiber_count() const { return run_list_.count(); }
  std::uint32_t parked_fiber_count() const { return join_list_.count(); }
  // The number of the latest pass over the run list (tests read it).
  std::uint64_t run_pass() const { return pass_; }

  // The scheduler's own events (tests wait on them or signal them).
  base::event_t& wake_event() { return wake_event_; }

 private:
  struct join_pair_t {
    fiber_ref_t target;
    fiber_ref_t joiner;
  };
  struct waitable_entry_t {
    base::waitable_t* waitable;
    waitable_callback_t callback;
  };
  struct fired_waitable_t {
    waitable_callback_t callback;
    std::uint32_t flags;
  };
  struct fired_event_t {
    base::waitable_t* waitable;
    event_callback_t callback;
  };

  void check_thread(const char* operation);
  void fire_timers();
  bool dispatch_waitables();
  void run_queued_calls();
  void admit_new_fibers();
  void run_fibers();
  void shut_down();
  void finish_fiber(base::data::list_t<fiber_ref_t>::iterator& entry, fiber_t* fiber,
                    base::data::list_t<fiber_ref_t>& wake_up);
  void park_joiner(base::data::list_t<fiber_ref_t>::iterator& entry, fiber_t* joiner);
  fiber_t* find_child(fiber_t* parent);
  waitable_entry_t* find_waitable(base::waitable_t* waitable);
  base::string_t describe_list(const base::data::list_t<fiber_ref_t>& fibers) const;

  base::logger_t logger_;
  base::wait_set_t wait_set_;
  std::atomic<std::uint32_t> exit_code_{0};
  base::event_t quit_event_;
  base::event_t wake_event_;
  bool events_registered_ = false;

  base::mutex_t timer_mutex_;
  timer_list_t timers_;
  std::unique_ptr<i_time_source_t> own_clock_;
  i_time_source_t* clock_;

  base::mutex_t lists_mutex_;
  base::data::list_t<fiber_ref_t> new_fibers_;
  base::data::list_t<fiber_ref_t> run_list_;
  fiber_ref_t join_target_;
  base::data::list_t<join_pair_t> join_list_;

  base::mutex_t calls_mutex_;
  base::data::list_t<base::ret_method_t<void>> calls_;

  base::mutex_t waitables_mutex_;
  base::data::list_t<waitable_entry_t> waitables_;
  base::data::array_t<fired_waitable_t> fired_waitables_;
  std::map<base::waitable_t*, event_callback_t> events_;
  base::data::array_t<fired_event_t> fired_events_;
};

// Any thread: a new root fiber. The service's main fiber is spawned so.
fiber_ref_t spawn(scheduler_t* scheduler, const base::ret_method_t<void>& entry,
                  const base::string_t& name = base::string_t());
// Scheduler thread, in a fiber: a new fiber whose parent is the current one.
fiber_ref_t spawn_child(scheduler_t* scheduler, const base::ret_method_t<void>& entry,
                        const base::string_t& name = base::string_t());

// In a fiber: waits `ms` milliseconds, keeping the messages that arrive
// meanwhile. False when a quit_msg_t ended the wait early.
bool sleep(std::uint32_t ms);

// Tells the current scheduler to quit when the scope is left, however.
class scheduler_quit_guard_t {
 public:
  scheduler_quit_guard_t();
  ~scheduler_quit_guard_t();
  scheduler_quit_guard_t(const scheduler_quit_guard_t&) = delete;
  scheduler_quit_guard_t& operator=(const scheduler_quit_guard_t&) = delete;

 private:
  scheduler_t* scheduler_;
};

// Joins the current fiber's children when the scope is left.
class scheduler_scope_t {
 public:
  scheduler_scope_t();
  ~scheduler_scope_t();
  scheduler_scope_t(const scheduler_scope_t&) = delete;
  scheduler_scope_t& operator=(const scheduler_scope_t&) = delete;

 private:
  base::logger_t logger_;
};

}  // namespace fiber
