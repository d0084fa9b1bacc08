/*
 * Runs a loop on a thread of its own that applies queued registration changes, waits on the
 * registered waitables plus the thread's wake event, and dispatches what fired. add and remove
 * make a synchronous call that only queues a request; the registration list itself changes at the
 * start of the next pass, so dispatch can walk it while handlers queue further changes. A
 * thread-local pointer names the worker during dispatch, which lets handler code mark it as
 * waiting in the state table.
 */
#include "base/threading/event_worker.h"

#include <cstdio>

#include "base/containers/array.h"
#include "base/sync/wait_handler.h"
#include "base/threading/thread_id.h"
#include "base/threading/worker_state.h"

namespace base {

namespace {

thread_local event_worker_t* current_worker = nullptr;

constexpr std::uint32_t wait_flags = wait_set_t::readable | wait_set_t::error_condition;

}  // namespace

event_worker_t::event_worker_t(std::uint32_t index, int qos_code, event_dispatcher_t*)
    : index_(index),
      qos_code_(qos_code),
      logger_("event_worker"),
      wait_set_(index),
      table_(worker_state_table_t::current()),
      thread_(ret_method_t<void>(this, &event_worker_t::loop)) {
  // Room for the longest name: 3 letters, up to 10 digits (4294967295) and the terminator make 14
  // bytes.
  char name[16];
  std::snprintf(name, sizeof(name), "wrk%u", index_);
  // Started in the body, when every member that loop() uses has been built.
  thread_.start(name);
}

event_worker_t::~event_worker_t() { thread_.quit_and_join(); }

event_worker_t* event_worker_t::current() { return current_worker; }

event_worker_t* event_worker_t::mark_long_operation() {
  event_worker_t* worker = current_worker;
  if (worker != nullptr && worker->table_ != nullptr)
    worker->table_->set_waiting(worker->index_, true);
  return worker;
}

// Takes what mark_long_operation returned, so the null from a thread that is not dispatching makes
// this a no-op.
void event_worker_t::end_long_operation(event_worker_t* worker) {
  if (worker != nullptr && worker->table_ != nullptr)
    worker->table_->set_waiting(worker->index_, false);
}

void event_worker_t::add(wait_handler_t* handler) { request(request_add, handler); }

void event_worker_t::remove(wait_handler_t* handler) { request(request_remove, handler); }

void event_worker_t::request(std::uint32_t kind, wait_handler_t* handler) {
  thread_.send(ret_method_t<void>([this, kind, handler] {
    requests_.push_back(request_t{kind, handler->waitable(), handler});
  }));
}

void event_worker_t::loop() {
  if (qos_code_ != 0) set_thread_qos(qos_code_);
  while (iterate()) {
  }
}

void event_worker_t::apply_requests() {
  bool emptied = false;
  while (!requests_.empty()) {
    request_t request = requests_.front();
    requests_.pop_front();
    registration_t* found = nullptr;
    for (registration_t& registration : registrations_) {
      if (registration.waitable == request.waitable) {
        found = &registration;
        break;
      }
    }
    if (request.kind == request_remove) {
      if (found == nullptr) continue;
      for (auto it = found->handlers.begin(); it.is_valid(); it.next()) {
        if (*it == request.handler) {
          found->handlers.erase(it);
          break;
        }
      }
      // Only noted here: a later add in the same batch may fill the registration again, so empty
      // ones are erased after the queue is drained.
      if (found->handlers.empty()) emptied = true;
    } else {
      if (found == nullptr) found = &registrations_.push_back(registration_t{request.waitable, {}});
      found->handlers.push_back(request.handler);
    }
  }
  if (!emptied) return;
  auto it = registrations_.begin();
  while (it.is_valid()) {
    // Step past the entry before erasing it, so the walk never advances from an erased one.
    auto current = it;
    it.next();
    if (current->handlers.empty()) registrations_.erase(current);
  }
}

bool event_worker_t::removal_pending(const wait_handler_t* handler) const {
  for (const request_t& request : requests_) {
    if (request.kind == request_remove && request.handler == handler) return true;
  }
  return false;
}

void event_worker_t::dispatch(waitable_t* waitable) {
  for (registration_t& registration : registrations_) {
    if (registration.waitable != waitable) continue;
    for (wait_handler_t* handler : registration.handlers) {
      // A handler called earlier in this pass may have queued this one's removal; the list still
      // holds it, so the queue is checked.
      if (removal_pending(handler)) continue;
      const bool one_shot = handler->one_shot();
      if (!one_shot || handler->claim()) {
        std::int32_t value = 1;
        handler->call(&value);
      }
      // Fired here or elsewhere: this worker lets it go either way.
      if (one_shot) requests_.push_back(request_t{request_remove, handler->waitable(), handler});
    }
    return;
  }
}

bool event_worker_t::iterate() {
  apply_requests();

  // The set is built again on every pass, so registrations need no lock.
  data::array_t<waitable_t*> waitables;
  for (const registration_t& registration : registrations_) {
    waitables.push_back(registration.waitable);
  }
  wait_set_.clear();
  wait_set_.add(&thread_.wake_event(), wait_flags, 0, "worker wake event");
  // Value 0 is the wake event, so waitables count from 1: the third, at index 2, gets 3 and is
  // found again as waitables[3 - 1].
  for (std::uint32_t i = 0; i < waitables.count(); ++i) {
    wait_set_.add(waitables[i], wait_flags, i + 1);
  }

  if (wait_set_.wait(0) != wait_signalled) {
    logger_.explode("Worker %u could not wait for its events.", index_);
  }

  for (wait_set_.fired_begin(); wait_set_.fired_valid(); wait_set_.fired_next()) {
    if (wait_set_.fired_flags() & wait_set_t::error_condition) {
      logger_.explode("Worker %u saw an error condition on a descriptor.", index_);
    }
    current_worker = this;
    if (table_ != nullptr) table_->set_busy(index_);
    const std::uint64_t user_value = wait_set_.fired_user_value();
    bool go_on = true;
    if (user_value != 0) {
      dispatch(waitables[static_cast<std::uint32_t>(user_value - 1)]);
    } else {
      go_on = thread_.run_posted();
    }
    current_worker = nullptr;
    if (table_ != nullptr) table_->set_idle(index_);
    // A false from run_posted ends the loop at once; events still unread in this pass are not
    // dispatched.
    if (!go_on) return false;
  }
  return true;
}

}  // namespace base
