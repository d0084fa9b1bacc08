/*
 * Runs a thread that waits on three events, one each for quitting, posted calls and a synchronous
 * send. Posted calls pass through a list and a sent call through a single slot, both guarded by
 * posted_lock_; the events only wake the loop. A sender blocks on send_done_ until run_send has
 * run its call, and start blocks on started_ until the loop has recorded its thread id.
 */
#include "base/threading/msg_loop.h"

#include <mutex>

#include "base/threading/thread_id.h"

namespace base {

namespace {

// The largest 32-bit count: in effect no limit, yet a timed wait.
constexpr std::uint32_t loop_wait_ms = 0xFFFFFFFFu;

}  // namespace

msg_loop_t::msg_loop_t()
    : logger_("msg_loop"), wait_set_(0), thread_(ret_method_t<void>(this, &msg_loop_t::loop)) {
  wait_set_.add(&quit_event_, wait_set_t::readable, quit_value, "msg loop quit event");
  wait_set_.add(&post_event_, wait_set_t::readable, post_value, "msg loop post event");
  wait_set_.add(&send_event_, wait_set_t::readable, send_value, "msg loop send event");
}

msg_loop_t::~msg_loop_t() { stop(); }

bool msg_loop_t::is_loop_thread() const {
  const unsigned int id = loop_thread_id_.load();
  return id != 0 && id == current_thread_id32();
}

void msg_loop_t::post(const ret_method_t<void>& call, const void* owner_tag) {
  {
    std::lock_guard<mutex_t> guard(posted_lock_);
    posted_.push_back(entry_t{call, owner_tag});
  }
  post_event_.signal();
}

void msg_loop_t::send(const ret_method_t<void>& call) {
  // Waiting for send_done_ here would block the very thread that has to post it.
  if (is_loop_thread()) {
    call.invoke_if_valid();
    return;
  }
  // Held until the call is done: there is one slot and one completion semaphore, so a second
  // sender must wait its turn.
  std::lock_guard<mutex_t> send_guard(send_lock_);
  {
    std::lock_guard<mutex_t> guard(posted_lock_);
    if (!accepting_sends_) {
      logger_.warning("A synchronous call to a loop that does not run was not run.");
      return;
    }
    send_slot_ = call;
    send_pending_ = true;
  }
  send_event_.signal();
  send_done_.wait();
}

void msg_loop_t::cancel(const void* owner_tag) {
  std::lock_guard<mutex_t> guard(posted_lock_);
  auto it = posted_.begin();
  while (it.is_valid()) {
    auto current = it;
    it.next();
    if (current->owner_tag == owner_tag) posted_.erase(current);
  }
}

void msg_loop_t::start(const char* thread_name) {
  if (thread_.is_running()) return;
  // A loop that ended on its running flag never waited for the quit signal;
  // left pending it would end the new run at once.
  quit_event_.reset(0);
  running_.store(true);
  {
    std::lock_guard<mutex_t> guard(posted_lock_);
    accepting_sends_ = true;
  }
  thread_.start(thread_name);
  started_.wait();
  // Calls left queued by the last stop would otherwise wait for the next post.
  bool queued;
  {
    std::lock_guard<mutex_t> guard(posted_lock_);
    queued = !posted_.empty();
  }
  if (queued) post_event_.signal();
}

void msg_loop_t::stop() {
  if (!thread_.is_running()) return;
  running_.store(false);
  quit_event_.signal();
  thread_.join();
}

std::uint32_t msg_loop_t::queued_count() {
  std::lock_guard<mutex_t> guard(posted_lock_);
  return posted_.count();
}

void msg_loop_t::run_posted() {
  std::unique_lock<mutex_t> lock(posted_lock_);
  while (!posted_.empty()) {
    {
      ret_method_t<void> call = posted_.front().call;
      posted_.pop_front();
      // The lock is dropped for the call, so the call may itself post or cancel; what it posts is
      // run in this same drain.
      lock.unlock();
      call.invoke_if_valid();
    }
    lock.lock();
  }
}

void msg_loop_t::run_send() {
  ret_method_t<void> call;
  {
    std::lock_guard<mutex_t> guard(posted_lock_);
    // With no sender waiting, send_done_ must not be posted: a spare count would let the next send
    // return before its call ran.
    if (!send_pending_) return;
    call = send_slot_;
    send_slot_.reset();
    send_pending_ = false;
  }
  call.invoke_if_valid();
  send_done_.post();
}

void msg_loop_t::loop() {
  loop_thread_id_.exchange(current_thread_id32());
  started_.post();
  while (running_.load()) {
    if (wait_set_.wait(loop_wait_ms) != wait_signalled) continue;
    for (wait_set_.fired_begin(); wait_set_.fired_valid(); wait_set_.fired_next()) {
      if (!(wait_set_.fired_flags() & wait_set_t::readable)) continue;
      const std::uint64_t value = wait_set_.fired_user_value();
      if (value == quit_value) {
        running_.store(false);
        break;
      }
      if (value == post_value) run_posted();
      if (value == send_value) run_send();
    }
  }
  // A sender that got in before the end would otherwise wait for ever.
  {
    std::lock_guard<mutex_t> guard(posted_lock_);
    // From here a new send is refused under the same lock; one already accepted has filled the
    // slot and is run just below, which frees its sender.
    accepting_sends_ = false;
  }
  run_send();
  loop_thread_id_.exchange(0);
}

}  // namespace base
