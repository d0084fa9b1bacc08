#include "platform/main_queue.h"

#include <unistd.h>

#include <chrono>

#include "platform/clock_source.h"
#include "platform/thread_name.h"

namespace platform {

namespace {

constexpr std::uint64_t min_interval_us = 100;
// Waits are cut to this so that far-off timers cannot overflow the wait's
// clock arithmetic; the loop simply looks again.
constexpr std::uint64_t max_wait_us = 3'600'000'000;

}  // namespace

main_queue_t::main_queue_t() : thread_id_(current_thread_id()) {}

// The first thread's id is the process id.
main_queue_t::main_queue_t(process_tag_t) : thread_id_(static_cast<std::uint64_t>(::getpid())) {}

main_queue_t::~main_queue_t() = default;

bool main_queue_t::is_queue_thread() const { return current_thread_id() == thread_id_; }

void main_queue_t::post(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    posted_.push_back(std::move(work));
  }
  wake_.notify_all();
  call_wake_hook();
}

void main_queue_t::post_and_wait(std::function<void()> work) {
  if (is_queue_thread()) {
    if (work) work();
    return;
  }
  std::mutex done_lock;
  std::condition_variable done_signal;
  bool done = false;
  // Set also when the work throws, so that the poster is not left waiting.
  struct mark_done_t {
    std::mutex& lock;
    std::condition_variable& signal;
    bool& done;
    // Notifies under the lock: the poster returns, and frees the lock and
    // the signal with its stack, as soon as it sees done.
    ~mark_done_t() {
      std::lock_guard<std::mutex> guard(lock);
      done = true;
      signal.notify_all();
    }
  };
  post([&] {
    mark_done_t mark{done_lock, done_signal, done};
    if (work) work();
  });
  std::unique_lock<std::mutex> wait_lock(done_lock);
  done_signal.wait(wait_lock, [&] { return done; });
}

std::uint64_t main_queue_t::add_timer(std::uint64_t interval_us, std::function<void()> fire) {
  if (interval_us < min_interval_us) interval_us = min_interval_us;
  std::uint64_t id;
  {
    std::lock_guard<std::mutex> guard(lock_);
    id = next_timer_id_++;
    timers_.emplace(id, timer_t{interval_us, monotonic_us() + interval_us, std::move(fire)});
  }
  wake_.notify_all();
  call_wake_hook();
  return id;
}

void main_queue_t::cancel_timer(std::uint64_t id) {
  std::function<void()> dropped;
  std::unique_lock<std::mutex> lock(lock_);
  auto it = timers_.find(id);
  if (it != timers_.end()) {
    dropped = std::move(it->second.fire);
    timers_.erase(it);
  }
  if (!is_queue_thread()) {
    fire_done_.wait(lock, [&] { return firing_id_ != id; });
  }
  lock.unlock();
  // `dropped` goes here, outside the lock: its captures may do anything.
}

bool main_queue_t::run_posted_one(std::unique_lock<std::mutex>& lock) {
  if (posted_.empty()) return false;
  {
    std::function<void()> work = std::move(posted_.front());
    posted_.pop_front();
    lock.unlock();
    if (work) work();
  }
  lock.lock();
  return true;
}

bool main_queue_t::has_due_timer(std::uint64_t now) const {
  for (const auto& [id, timer] : timers_) {
    if (timer.due_us <= now) return true;
  }
  return false;
}

bool main_queue_t::fire_due_after(std::unique_lock<std::mutex>& lock, std::uint64_t& after) {
  const std::uint64_t now = monotonic_us();
  for (auto it = timers_.upper_bound(after); it != timers_.end(); ++it) {
    timer_t& timer = it->second;
    if (timer.due_us > now) continue;
    after = it->first;
    // The next fire stays on the timer's own beat; beats already past are
    // skipped.
    const std::uint64_t missed = (now - timer.due_us) / timer.interval_us;
    timer.due_us += (missed + 1) * timer.interval_us;
    firing_id_ = it->first;
    {
      // A copy: the timer may be cancelled while it fires.
      std::function<void()> fire = timer.fire;
      lock.unlock();
      if (fire) fire();
    }
    lock.lock();
    firing_id_ = 0;
    fire_done_.notify_all();
    return true;
  }
  return false;
}

bool main_queue_t::next_due_in(std::uint64_t& wait_us) const {
  if (timers_.empty()) return false;
  const std::uint64_t now = monotonic_us();
  std::uint64_t earliest = UINT64_MAX;
  for (const auto& [id, timer] : timers_) {
    if (timer.due_us < earliest) earliest = timer.due_us;
  }
  wait_us = earliest > now ? earliest - now : 0;
  if (wait_us > max_wait_us) wait_us = max_wait_us;
  return true;
}

void main_queue_t::run() {
  if (!is_queue_thread()) return;
  std::unique_lock<std::mutex> lock(lock_);
  while (!quit_) {
    if (run_posted_one(lock)) continue;
    std::uint64_t after = 0;
    if (fire_due_after(lock, after)) continue;
    if (quit_) break;
    std::uint64_t wait_us = 0;
    if (next_due_in(wait_us)) {
      wake_.wait_for(lock, std::chrono::microseconds(wait_us));
    } else {
      wake_.wait(lock);
    }
  }
  quit_ = false;
}

std::size_t main_queue_t::run_pending() {
  if (!is_queue_thread()) return 0;
  std::unique_lock<std::mutex> lock(lock_);
  // Only what is there now: work that posts itself again waits for the next
  // call instead of holding this one for ever.
  std::size_t count = posted_.size();
  std::size_t ran = 0;
  while (ran < count && run_posted_one(lock)) ++ran;
  std::uint64_t after = 0;
  while (fire_due_after(lock, after)) ++ran;
  return ran;
}

std::size_t main_queue_t::run_for(std::uint64_t limit_us) {
  if (!is_queue_thread()) return 0;
  {
    std::unique_lock<std::mutex> lock(lock_);
    if (posted_.empty() && !quit_ && !has_due_timer(monotonic_us())) {
      std::uint64_t wait_us = limit_us < max_wait_us ? limit_us : max_wait_us;
      std::uint64_t due_in = 0;
      if (next_due_in(due_in) && due_in < wait_us) wait_us = due_in;
      wake_.wait_for(lock, std::chrono::microseconds(wait_us));
    }
  }
  return run_pending();
}

void main_queue_t::quit() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    quit_ = true;
  }
  wake_.notify_all();
}

std::size_t main_queue_t::posted_count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return posted_.size();
}

std::size_t main_queue_t::timer_count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return timers_.size();
}

void main_queue_t::set_wake_hook(std::function<void()> wake) {
  std::function<void()> old;
  {
    std::lock_guard<std::mutex> guard(wake_hook_lock_);
    old = std::move(wake_hook_);
    wake_hook_ = std::move(wake);
  }
  // `old` goes here, outside the lock: its captures may do anything.
}

void main_queue_t::call_wake_hook() {
  // The hook runs under its own lock (never the queue's): it only asks for a
  // wake-up and takes no lock of the queue.
  std::lock_guard<std::mutex> guard(wake_hook_lock_);
  if (wake_hook_) wake_hook_();
}

bool main_queue_t::next_timer_due_in(std::uint64_t& wait_us) const {
  std::lock_guard<std::mutex> guard(lock_);
  return next_due_in(wait_us);
}

main_queue_t& main_queue() {
  // Never destroyed: threads may still post to it while the process exits.
  static main_queue_t* queue = new main_queue_t(main_queue_t::process_tag_t{});
  return *queue;
}

}  // namespace platform
