#include "base/dispatch/event_dispatcher.h"

#include "base/sync/semaphore.h"
#include "base/sync/wait_handler.h"
#include "base/sync/wait_set.h"
#include "base/threading/event_worker.h"

namespace base {

namespace {

// The final worker runs interactive work one step below the others.
constexpr int numbered_worker_qos = 0;
constexpr int final_worker_qos = 2;

}  // namespace

event_dispatcher_t::event_dispatcher_t(std::uint32_t worker_count)
    : logger_("event_dispatcher"),
      worker_count_(worker_count),
      control_thread_(ret_method_t<void>(this, &event_dispatcher_t::control_loop)),
      poster_(&control_thread_),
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
  for (std::uint32_t i = 0; i < worker_count_; ++i) {
    workers_.push_back(new event_worker_t(i, numbered_worker_qos, this));
  }
  delete final_worker_;
  final_worker_ = new event_worker_t(worker_count_, final_worker_qos, this);
}

void event_dispatcher_t::stop() {
  control_thread_.quit_and_join();
  delete final_worker_;
  final_worker_ = nullptr;
  for (event_worker_t* worker : workers_) delete worker;
  workers_.clear();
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
  for (event_worker_t* worker : workers_) {
    if (worker->is_current()) logger_.explode("sync was called on worker %u.", worker->index());
  }
  if (final_worker_ != nullptr && final_worker_->is_current()) {
    logger_.explode("sync was called on the final worker.");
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
  if (handler->final_worker()) {
    // Only the final worker waits on it, so its waitable keeps a single
    // descriptor and every signal reaches that worker.
    if (final_worker_ != nullptr) final_worker_->add(handler);
    return;
  }
  handler->waitable()->set_worker_count(worker_count_);
  // One-shot handlers too: a signal goes to the worker that is idle when it
  // comes, which need not be the one that was idle now.
  for (event_worker_t* worker : workers_) worker->add(handler);
}

void event_dispatcher_t::remove_handler(wait_handler_t* handler) {
  if (!control_thread_.is_current()) {
    logger_.explode("A handler was removed off the control thread.");
  }
  if (handler->final_worker()) {
    if (final_worker_ != nullptr) final_worker_->remove(handler);
    return;
  }
  for (event_worker_t* worker : workers_) worker->remove(handler);
}

}  // namespace base
