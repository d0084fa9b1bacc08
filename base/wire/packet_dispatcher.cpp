#include "base/wire/packet_dispatcher.h"

#include <chrono>
#include <mutex>

namespace base::prot {

packet_dispatcher_t::packet_dispatcher_t(event_dispatcher_t* dispatcher, wake_pipe_t* wake)
    : dispatch_component_t(dispatcher),
      logger_("packet_dispatcher"),
      wake_(wake),
      waiter_(dispatcher, wake, wait_handler_t::callable_t(this, &packet_dispatcher_t::drain)) {}

packet_dispatcher_t::~packet_dispatcher_t() {
  std::lock_guard<mutex_t> guard(lock_);
  logger_.info("%u packets left undelivered", queue_.count());
  queue_.clear();
}

void packet_dispatcher_t::enqueue(const auto_acquire_t<tqnet::packet_t>& packet) {
  {
    std::lock_guard<mutex_t> guard(lock_);
    queue_.push_back(packet);
  }
  wake_->signal();
}

uint32_t packet_dispatcher_t::queued() {
  std::lock_guard<mutex_t> guard(lock_);
  return queue_.count();
}

void packet_dispatcher_t::on_start() { waiter_.start(); }

void packet_dispatcher_t::on_stop() { waiter_.stop(); }

void packet_dispatcher_t::drain(std::int32_t* /*value*/) {
  std::unique_lock<mutex_t> lock(lock_);
  // Another worker is draining: it takes whatever is queued before it sees
  // the queue empty, which it checks under the lock that enqueue takes.
  if (draining_) return;
  draining_ = true;
  std::uint32_t taken = 0;
  const auto started = std::chrono::steady_clock::now();
  try {
    while (!queue_.empty()) {
      if (taken++ == batch_limit ||
          (taken > 1 && std::chrono::steady_clock::now() - started > batch_time)) {
        // A stream that never pauses must not keep the worker from its
        // other handlers and from requests (a stop waits for one): the
        // rest is taken after the worker went round once.
        draining_ = false;
        lock.unlock();
        wake_->signal();
        return;
      }
      auto_acquire_t<tqnet::packet_t> packet(std::move(queue_.front()));
      queue_.pop_front();
      lock.unlock();
      table_.dispatch(packet);
      // The packet goes before the lock is taken again, so that its
      // destructor never runs under the lock.
      packet.reset();
      lock.lock();
    }
  } catch (...) {
    // A throwing handler must not leave the queue without a drainer.
    if (!lock.owns_lock()) lock.lock();
    draining_ = false;
    throw;
  }
  draining_ = false;
}

}  // namespace base::prot
