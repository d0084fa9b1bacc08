/*
 * Queues items under a lock and signals the wake pipe; the wait handler then runs drain, which
 * delivers them until the queue is empty.
 */
#include "base/threading/item_worker.h"

#include <mutex>

namespace base {

item_worker_t::item_worker_t(event_dispatcher_t* dispatcher, wake_pipe_t* wake,
                             const deliver_t& deliver)
    : dispatch_component_t(dispatcher),
      wake_(wake),
      handler_(dispatcher, wake, wait_handler_t::callable_t(this, &item_worker_t::drain)),
      deliver_(deliver) {}

item_worker_t::~item_worker_t() = default;

void item_worker_t::push(const sequenced_item_ref_t& item, std::uint32_t epoch) {
  {
    std::lock_guard<mutex_t> guard(lock_);
    items_.push_back(entry_t{item, epoch});
  }
  wake_->signal();
}

std::uint32_t item_worker_t::count() {
  std::lock_guard<mutex_t> guard(lock_);
  return items_.count();
}

void item_worker_t::on_start() { handler_.start(); }

void item_worker_t::on_stop() {
  handler_.stop();
  std::lock_guard<mutex_t> guard(lock_);
  items_.clear();
}

void item_worker_t::drain(std::int32_t*) {
  std::unique_lock<mutex_t> lock(lock_);
  while (!items_.empty()) {
    {
      // Popped under the lock, so overlapping drains never take the same entry; delivered without
      // it, so a push need not wait for the delivery. The inner scope releases the entry before
      // the lock is taken again.
      entry_t entry = items_.front();
      items_.pop_front();
      lock.unlock();
      deliver_.invoke_if_valid(entry.item, entry.epoch);
    }
    lock.lock();
  }
}

}  // namespace base
