/*
 * Runs posted calls on the queue's thread through a list in a shared core, putting one drain on
 * the queue per post. A drain empties the whole list, so later ones may find nothing to do. Each
 * drain holds its own reference to the core and never touches the executor itself.
 */
#include "base/dispatch/main_queue_executor.h"

#include <mutex>

namespace app {

using base::mutex_t;
using base::ret_method_t;

void main_queue_loop_t::core_t::drain() {
  std::unique_lock<mutex_t> guard(lock);
  while (!closed && !calls.empty()) {
    {
      // The entry is copied and removed before unlocking, so the call runs without the lock; the
      // inner block also destroys the copy before the lock is taken again.
      ret_method_t<void> call = calls.front().call;
      calls.pop_front();
      guard.unlock();
      call.invoke_if_valid();
    }
    guard.lock();
  }
}

void main_queue_loop_t::core_t::run_sync_call() {
  ret_method_t<void> call;
  {
    std::lock_guard<mutex_t> guard(lock);
    call = sync_call;
    sync_call.reset();
  }
  call.invoke_if_valid();
}

main_queue_loop_t::main_queue_loop_t(platform::main_queue_t& queue)
    : queue_(queue), core_(new core_t) {}

main_queue_loop_t::~main_queue_loop_t() {
  std::lock_guard<mutex_t> guard(core_->lock);
  core_->closed = true;
  core_->calls.clear();
}

void main_queue_loop_t::post(const ret_method_t<void>& call, const void* owner_tag) {
  {
    std::lock_guard<mutex_t> guard(core_->lock);
    core_->calls.push_back(entry_t{call, owner_tag});
  }
  base::auto_acquire_t<core_t> core = core_;
  queue_.post([core] { core->drain(); });
}

void main_queue_loop_t::send(const ret_method_t<void>& call) {
  if (queue_.is_queue_thread()) {
    call.invoke_if_valid();
    return;
  }
  // Held until the call has run, so senders on other threads take turns with the single sync_call
  // slot.
  std::lock_guard<mutex_t> send_guard(send_lock_);
  {
    std::lock_guard<mutex_t> guard(core_->lock);
    core_->sync_call = call;
  }
  base::auto_acquire_t<core_t> core = core_;
  queue_.post_and_wait([core] {
    core->drain();
    core->run_sync_call();
  });
}

void main_queue_loop_t::cancel(const void* owner_tag) {
  std::lock_guard<mutex_t> guard(core_->lock);
  auto it = core_->calls.begin();
  while (it.is_valid()) {
    auto current = it;
    // Step past the entry first, since erasing it ends the use of its iterator.
    it.next();
    if (current->owner_tag == owner_tag || current->call.is_bound_to(owner_tag)) {
      core_->calls.erase(current);
    }
  }
  if (core_->sync_call.is_bound_to(owner_tag)) core_->sync_call.reset();
}

std::uint32_t main_queue_loop_t::queued_count() {
  std::lock_guard<mutex_t> guard(core_->lock);
  return core_->calls.count();
}

}  // namespace app
