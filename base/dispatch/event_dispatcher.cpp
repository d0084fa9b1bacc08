#include "base/dispatch/event_dispatcher.h"

#include "base/sync/semaphore.h"
#include "base/sync/wait_set.h"

namespace base {

event_dispatcher_t::event_dispatcher_t(std::uint32_t worker_count)
    : logger_("event_dispatcher"),
      worker_count_(worker_count),
      control_thread_(ret_method_t<void>(this, &event_dispatcher_t::control_loop)),
      poster_(&control_thread_),
      workers_(worker_count),
      table_(worker_count) {
  worker_state_table_t::set_current(&table_);
  logger_.info("Event dispatcher with %u workers.", worker_count_);
}

event_dispatcher_t::~event_dispatcher_t() {
  // Workers and wake pipes read the table; it goes only after they have.
  stop();
}

void event_dispatcher_t::start() {
  if (running_) return;
  running_ = true;
  control_thread_.start("ctrl");
  workers_.start(this);
}

void event_dispatcher_t::stop() {
  control_thread_.quit_and_join();
  workers_.stop();
  running_ = false;
}

void event_dispatcher_t::control_loop() {
  wait_set_t set(0);
  set.add(&control_thread_.wake_event(), wait_set_t::readable | wait_set_t::error_condition, 0,
          "control wake event");
  for (;;) {
    if (set.wait(0) == wait_error) logger_.explode("The control thread could not wait.");
    if (!control_thread_.run_posted()) break;
  }
  logger_.info("The control thread has ended.");
}

void event_dispatcher_t::run_on_control_thread(const ret_method_t<void>& call) {
  if (control_thread_.is_current()) {
    call.invoke_if_valid();
  } else {
    control_thread_.post(call, nullptr);
  }
}

void event_dispatcher_t::sync() {
  std::uint32_t worker = 0;
  if (workers_.on_worker(worker)) {
    if (worker == worker_count_) logger_.explode("sync was called on the final worker.");
    logger_.explode("sync was called on worker %u.", worker);
  }
  if (control_thread_.is_current() || !control_thread_.is_running()) return;
  semaphore_t done;
  // Tagged with the semaphore, which no one else knows: a cancel of the
  // untagged calls must not leave this waiting.
  control_thread_.post(ret_method_t<void>([&done] { done.post(); }), &done);
  done.wait();
}

void event_dispatcher_t::add_handler(wait_handler_t* handler) {
  if (!control_thread_.is_current()) logger_.explode("A handler was added off the control thread.");
  workers_.add(handler);
}

void event_dispatcher_t::remove_handler(wait_handler_t* handler) {
  if (!control_thread_.is_current()) {
    logger_.explode("A handler was removed off the control thread.");
  }
  workers_.remove(handler);
}

}  // namespace base
