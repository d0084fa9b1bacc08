#include "base/dispatch/dispatch_workers.h"

#include "base/sync/wait_handler.h"
#include "base/threading/event_worker.h"

namespace base {

namespace {

// The final worker runs interactive work one step below the others.
constexpr int numbered_worker_qos = 0;
constexpr int final_worker_qos = 2;

}  // namespace

void dispatch_workers_t::start(event_dispatcher_t* dispatcher) {
  for (std::uint32_t i = 0; i < count_; ++i) {
    workers_.push_back(new event_worker_t(i, numbered_worker_qos, dispatcher));
  }
  delete final_worker_;
  final_worker_ = new event_worker_t(count_, final_worker_qos, dispatcher);
}

void dispatch_workers_t::stop() {
  delete final_worker_;
  final_worker_ = nullptr;
  for (event_worker_t* worker : workers_) delete worker;
  workers_.clear();
}

bool dispatch_workers_t::on_worker(std::uint32_t& index) const {
  for (event_worker_t* worker : workers_) {
    if (worker->is_current()) {
      index = worker->index();
      return true;
    }
  }
  if (final_worker_ == nullptr || !final_worker_->is_current()) return false;
  index = final_worker_->index();
  return true;
}

void dispatch_workers_t::add(wait_handler_t* handler) {
  if (handler->final_worker()) {
    // Only the final worker waits on it, so its waitable keeps a single
    // descriptor and every signal reaches that worker.
    if (final_worker_ != nullptr) final_worker_->add(handler);
    return;
  }
  handler->waitable()->set_worker_count(count_);
  // One-shot handlers too: a signal goes to the worker that is idle when it
  // comes, which need not be the one that was idle now.
  for (event_worker_t* worker : workers_) worker->add(handler);
}

void dispatch_workers_t::remove(wait_handler_t* handler) {
  if (handler->final_worker()) {
    if (final_worker_ != nullptr) final_worker_->remove(handler);
    return;
  }
  for (event_worker_t* worker : workers_) worker->remove(handler);
}

}  // namespace base
