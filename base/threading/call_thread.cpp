#include "base/threading/call_thread.h"

#include <mutex>

#include "base/system/unimplemented.h"

namespace base {

namespace {

// The tag of the thread's own calls (quit, synchronous wrapper): no cancel
// may drop them, or a joiner or a sender would wait for ever.
const char internal_tag = 0;

}  // namespace

call_queue_thread_t::call_queue_thread_t(const ret_method_t<void>& loop)
    : thread_t(loop), logger_("call_thread") {}

call_queue_thread_t::~call_queue_thread_t() {
  if (is_running()) logger_.explode("A call thread was destroyed while it still runs.");
}

void call_queue_thread_t::start(const char* name) {
  if (is_running()) return;
  // The last run has ended; thread_t::start joins it.
  {
    std::lock_guard<mutex_t> guard(queue_lock_);
    quit_ = false;
    finished_ = false;
  }
  thread_t::start(name);
}

void call_queue_thread_t::wake() { unimplemented_virtual(); }

bool call_queue_thread_t::enqueue(const ret_method_t<void>& call, const void* owner_tag) {
  if (!is_running()) return false;
  {
    std::lock_guard<mutex_t> guard(queue_lock_);
    if (finished_) return false;
    queue_.push_back(entry_t{call, owner_tag});
  }
  wake();
  return true;
}

void call_queue_thread_t::post(const ret_method_t<void>& call, const void* owner_tag) {
  // Our own tag is reserved for the thread's internal calls.
  if (owner_tag == &internal_tag) owner_tag = nullptr;
  enqueue(call, owner_tag);
}

void call_queue_thread_t::send(const ret_method_t<void>& call) {
  if (is_current()) {
    call.invoke_if_valid();
    return;
  }
  std::lock_guard<mutex_t> guard(send_lock_);
  send_slot_ = call;
  if (!enqueue(ret_method_t<void>(this, &call_queue_thread_t::run_send_slot), &internal_tag)) {
    send_slot_.reset();
    logger_.warning("A synchronous call to a thread that is not running was not run.");
    return;
  }
  send_done_.wait();
}

void call_queue_thread_t::run_send_slot() {
  send_slot_.invoke_if_valid();
  send_slot_.reset();
  send_done_.post();
}

void call_queue_thread_t::set_quit() {
  std::lock_guard<mutex_t> guard(queue_lock_);
  quit_ = true;
}

bool call_queue_thread_t::run_posted() {
  std::unique_lock<mutex_t> lock(queue_lock_);
  while (!queue_.empty()) {
    {
      ret_method_t<void> call = queue_.front().call;
      queue_.pop_front();
      lock.unlock();
      call.invoke_if_valid();
      // The copy goes before the lock is taken again: what it holds may post.
    }
    lock.lock();
    if (quit_ && queue_.empty()) {
      finished_ = true;
      return false;
    }
  }
  return true;
}

void call_queue_thread_t::cancel(const void* owner_tag) {
  std::lock_guard<mutex_t> guard(queue_lock_);
  auto it = queue_.begin();
  while (it.is_valid()) {
    auto current = it;
    it.next();
    const entry_t& entry = *current;
    if (entry.owner_tag == &internal_tag) continue;
    const bool drop = owner_tag == nullptr
                          ? entry.owner_tag == nullptr
                          : entry.owner_tag == owner_tag || entry.call.is_bound_to(owner_tag);
    if (drop) queue_.erase(current);
  }
}

void call_queue_thread_t::quit_and_join() {
  enqueue(ret_method_t<void>(this, &call_queue_thread_t::set_quit), &internal_tag);
  join();
}

std::uint32_t call_queue_thread_t::queued_count() {
  std::lock_guard<mutex_t> guard(queue_lock_);
  return queue_.count();
}

call_thread_t::call_thread_t(const ret_method_t<void>& loop) : call_queue_thread_t(loop) {}

call_thread_t::~call_thread_t() { quit_and_join(); }

}  // namespace base
