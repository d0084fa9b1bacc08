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
  queued_bytes_ = 0;
}

void packet_dispatcher_t::set_bounds(std::uint32_t packets, std::uint64_t bytes) {
  std::lock_guard<mutex_t> guard(lock_);
  max_packets_ = packets == 0 ? 1 : packets;
  max_bytes_ = bytes == 0 ? 1 : bytes;
}

void packet_dispatcher_t::enqueue(const auto_acquire_t<tqnet::packet_t>& packet,
                                  std::uint32_t bytes) {
  {
    std::lock_guard<mutex_t> guard(lock_);
    queue_.push_back(entry_t{packet, bytes});
    queued_bytes_ += bytes;
  }
  wake_->signal();
}

bool packet_dispatcher_t::has_room() {
  std::lock_guard<mutex_t> guard(lock_);
  if (!full_locked()) return true;
  room_wanted_ = true;
  return false;
}

uint32_t packet_dispatcher_t::queued() {
  std::lock_guard<mutex_t> guard(lock_);
  return queue_.count();
}

std::uint64_t packet_dispatcher_t::queued_bytes() {
  std::lock_guard<mutex_t> guard(lock_);
  return queued_bytes_;
}

bool packet_dispatcher_t::pop_front_locked(auto_acquire_t<tqnet::packet_t>& packet) {
  entry_t& front = queue_.front();
  packet = std::move(front.packet);
  queued_bytes_ -= front.bytes;
  queue_.pop_front();
  if (!room_wanted_ || queue_.count() > max_packets_ / 2 || queued_bytes_ > max_bytes_ / 2) {
    return false;
  }
  room_wanted_ = false;
  return static_cast<bool>(room_handler_);
}

void packet_dispatcher_t::on_start() {
  waiter_.start();
  // A worker may have taken the last signal while the handler was stopped:
  // what waits from before is drained all the same.
  if (queued() != 0) wake_->signal();
}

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
      auto_acquire_t<tqnet::packet_t> packet;
      const bool room = pop_front_locked(packet);
      lock.unlock();
      // The producer reads again before this packet is handled, so that a
      // slow handler works while the next input arrives.
      if (room) room_handler_();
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
