#include "base/dispatch/dispatch_component.h"

#include <mutex>

#include "base/dispatch/event_dispatcher.h"
#include "base/logging/logger.h"
#include "base/system/unimplemented.h"

namespace base {

namespace {

// Only misuse is logged, and it ends the process: no logger is kept.
// A misuse of the component's life cycle ends the process.
logger_t fatal() { return logger_t("dispatch_component"); }

}  // namespace

dispatch_component_t::dispatch_component_t(event_dispatcher_t* dispatcher)
    : dispatcher_(dispatcher) {}

dispatch_component_t::~dispatch_component_t() {
  std::lock_guard<mutex_t> guard(lock_);
  if (state_ != stopped) {
    fatal().explode("A component was destroyed in state %d; stop it first.", state_);
  }
}

void dispatch_component_t::on_start() { unimplemented_virtual(); }

void dispatch_component_t::on_stop() { unimplemented_virtual(); }

void dispatch_component_t::check_control_thread(const char* what) {
  if (dispatcher_ == nullptr || !dispatcher_->is_control_thread()) {
    fatal().explode("A component was %s off the control thread.", what);
  }
}

void dispatch_component_t::start() {
  check_control_thread("started");
  {
    std::lock_guard<mutex_t> guard(lock_);
    if (state_ == stopping) fatal().explode("A stopping component was started.");
    if (state_ != stopped) return;
    state_ = starting;
  }
  on_start();
  std::lock_guard<mutex_t> guard(lock_);
  state_ = started;
}

void dispatch_component_t::stop() {
  check_control_thread("stopped");
  {
    std::lock_guard<mutex_t> guard(lock_);
    if (state_ == starting) fatal().explode("A starting component was stopped.");
    if (state_ != started) return;
    state_ = stopping;
  }
  on_stop();
  std::lock_guard<mutex_t> guard(lock_);
  state_ = stopped;
}

void dispatch_component_t::start_async() {
  dispatcher_->run_on_control_thread(ret_method_t<void>(this, &dispatch_component_t::start));
}

void dispatch_component_t::stop_async() {
  dispatcher_->run_on_control_thread(ret_method_t<void>(this, &dispatch_component_t::stop));
}

void dispatch_component_t::stop_and_delete_async() {
  dispatcher_->run_on_control_thread(ret_method_t<void>(this, &dispatch_component_t::stop));
  // On the control thread this deletes the object before returning.
  dispatcher_->run_on_control_thread(ret_method_t<void>(this, &dispatch_component_t::delete_self));
}

void dispatch_component_t::delete_self() { delete this; }

std::int32_t dispatch_component_t::state() {
  std::lock_guard<mutex_t> guard(lock_);
  return state_;
}

}  // namespace base
