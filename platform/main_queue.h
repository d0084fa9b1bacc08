#pragma once
// Work run by one thread, normally the process's main thread: posted work in
// posting order, work whose poster waits for it, and repeating timers. The
// user interface and the application objects hand work to the main thread
// through it.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace platform {

class main_queue_t {
 public:
  // A queue run by the calling thread.
  main_queue_t();
  // Must not be destroyed while a thread waits in post_and_wait.
  ~main_queue_t();
  main_queue_t(const main_queue_t&) = delete;
  main_queue_t& operator=(const main_queue_t&) = delete;

  // True on the thread that runs the queue.
  bool is_queue_thread() const;

  // Any thread: runs `work` on the queue's thread after the work posted
  // before it.
  void post(std::function<void()> work);
  // As post, and returns once the work has run. On the queue's thread the
  // work runs at once, since waiting for itself would never end.
  void post_and_wait(std::function<void()> work);

  // A timer that fires `fire` on the queue's thread every interval (at
  // least 100 µs), the first time one interval from now, on the time of
  // platform::monotonic_us. Fires missed while the thread was busy are
  // skipped, never bunched. Gives the timer's id, never 0.
  std::uint64_t add_timer(std::uint64_t interval_us, std::function<void()> fire);
  // The timer fires no more once this returns. Called off the queue's thread
  // while the timer is firing, it waits for that fire to end, so that what
  // the fire uses may be freed afterwards. Unknown ids are ignored.
  void cancel_timer(std::uint64_t id);

  // Queue's thread only (elsewhere they return at once): run posted work and
  // due timers until quit is called.
  void run();
  // Runs what is posted and what is due now without waiting; gives how many
  // items ran.
  std::size_t run_pending();
  // Waits at most `limit_us` of real time for work (or until quit), then
  // runs what is pending.
  std::size_t run_for(std::uint64_t limit_us);

  // Any thread: run returns after the item running now. A quit before run
  // makes the next run return at once.
  void quit();

  std::size_t posted_count() const;
  std::size_t timer_count() const;

  // Lets a loop of another kind (a toolkit's) run the queue: `wake` is
  // called on the posting thread after each post and add_timer, outside the
  // queue's lock; it should only ask its loop to call run_pending soon.
  // Empty: none. Once this returns the old hook is no longer called.
  void set_wake_hook(std::function<void()> wake);
  // Microseconds until the earliest timer is due (0 when one is due now);
  // false without timers.
  bool next_timer_due_in(std::uint64_t& wait_us) const;

 private:
  struct timer_t {
    std::uint64_t interval_us;
    std::uint64_t due_us;
    std::function<void()> fire;
  };
  struct process_tag_t {};
  explicit main_queue_t(process_tag_t);
  friend main_queue_t& main_queue();

  // With the lock held; each unlocks around the work it runs.
  bool run_posted_one(std::unique_lock<std::mutex>& lock);
  // The due timer with the lowest id above `after`; false when none is due.
  bool fire_due_after(std::unique_lock<std::mutex>& lock, std::uint64_t& after);
  bool has_due_timer(std::uint64_t now) const;
  // Microseconds until the earliest timer; false when there is none.
  bool next_due_in(std::uint64_t& wait_us) const;

  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable fire_done_;
  std::deque<std::function<void()>> posted_;
  std::map<std::uint64_t, timer_t> timers_;
  std::uint64_t next_timer_id_ = 1;
  std::uint64_t firing_id_ = 0;
  bool quit_ = false;
  std::uint64_t thread_id_;
  // Held while the hook runs, so that set_wake_hook can wait out a call.
  mutable std::mutex wake_hook_lock_;
  std::function<void()> wake_hook_;
  void call_wake_hook();
};

// The queue of the process's main thread (the first thread).
main_queue_t& main_queue();

}  // namespace platform
