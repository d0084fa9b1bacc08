/*
 * Turns the end of a process into a readable descriptor, through a pidfd or, when none can be had,
 * through a pipe event that a shared thread signals. The constructor picks the way once, and fd(),
 * reset() and the destructor follow from which member it filled. On the polled way a pass copies
 * the active entries under lock(), asks watched_process_state about them with the lock free, then
 * locks again to store the answers and signal. The first add starts the thread, and the remove
 * that empties the list joins it.
 */
#include "rpc/events/process_exit_event.h"

#include <errno.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/process/process_watcher.h"
#include "platform/process_info.h"
#include "rpc/events/pipe_event.h"

namespace quiver {
namespace {

std::atomic<bool> watcher_forced{false};
std::atomic<std::int64_t> watcher_interval_ms{base::process_watcher_t::poll_interval_ms};

// One thread for every polled event of the process. /proc is read outside
// the lock, so adding and removing events never waits for a pass.
class watcher_t {
 public:
  struct entry_t {
    std::uint32_t pid;
    std::optional<std::uint64_t> start_time;
    // Borrowed. The owner calls remove before it releases the event, and signal() runs under
    // lock(), so the two cannot overlap.
    i_event_t* event;
    // Cleared once the process has ended, so the event is signalled once and later passes skip its
    // /proc read.
    bool active;
  };

  static void add(std::uint32_t pid, std::optional<std::uint64_t> start_time, i_event_t* event) {
    std::lock_guard guard(lock());
    if (!instance()) instance() = new watcher_t();
    watcher_t* w = instance();
    w->entries_.push_back(entry_t{pid, start_time, event, true});
    // A size of 1 means a fresh watcher, since remove drops the instance along with its last
    // entry. The new thread's first pass waits for the lock held here.
    if (w->entries_.size() == 1) w->thread_ = std::thread([w] { w->loop(); });
  }

  static void remove(i_event_t* event) {
    watcher_t* finished = nullptr;
    {
      std::lock_guard guard(lock());
      watcher_t* w = instance();
      if (!w) return;
      // An event whose process had ended before it could be added matches nothing here.
      w->entries_.remove_if([&](const entry_t& e) { return e.event == event; });
      if (!w->entries_.empty()) return;
      {
        // Set under sleep_mutex_, so the change cannot fall between the loop's test of running_
        // and its sleep. The notify would be lost there, and the join would last a whole interval.
        std::lock_guard sleep_guard(w->sleep_mutex_);
        w->running_ = false;
      }
      w->wake_.notify_all();
      // Cleared before the join, so an add that comes meanwhile starts a watcher of its own.
      instance() = nullptr;
      finished = w;
    }
    // Joined outside the lock that each pass of the loop takes.
    if (finished->thread_.joinable()) finished->thread_.join();
    delete finished;
  }

  static std::size_t count() {
    std::lock_guard guard(lock());
    return instance() ? instance()->entries_.size() : 0;
  }

 private:
  static std::recursive_mutex& lock() {
    // Never destroyed, so an event released during static destruction can still lock it.
    static std::recursive_mutex* mutex = new std::recursive_mutex();
    return *mutex;
  }
  static watcher_t*& instance() {
    static watcher_t* pointer = nullptr;
    return pointer;
  }

  void loop() {
    for (;;) {
      std::vector<entry_t> watched;
      {
        std::lock_guard guard(lock());
        for (const entry_t& e : entries_)
          if (e.active) watched.push_back(e);
      }
      std::vector<entry_t> seen;
      for (entry_t& e : watched) {
        const process_watch_t state = watched_process_state(e.pid, e.start_time);
        // Left out of seen, so the entry stays active with the start time it had.
        if (state.verdict == process_verdict_t::unknown) continue;
        e.active = state.verdict == process_verdict_t::alive;
        e.start_time = state.start_time;
        seen.push_back(e);
      }
      {
        std::lock_guard guard(lock());
        for (entry_t& e : entries_) {
          for (const entry_t& s : seen) {
            // Matched by event and not by position, as the list may have changed while /proc was
            // read.
            if (s.event != e.event || !e.active) continue;
            e.start_time = s.start_time;
            if (s.active) continue;
            e.active = false;
            e.event->signal();
          }
        }
      }
      std::unique_lock sleep_guard(sleep_mutex_);
      wake_.wait_for(sleep_guard, std::chrono::milliseconds(watcher_interval_ms.load()),
                     [this] { return !running_; });
      if (!running_) return;
    }
  }

  bool running_ = true;
  std::mutex sleep_mutex_;
  std::condition_variable wake_;
  std::list<entry_t> entries_;
  std::thread thread_;
};

}  // namespace

process_watch_t watched_process_state(std::uint32_t pid, std::optional<std::uint64_t> start_time) {
  // Cleared so that an old ENOENT, left by some earlier call, is not taken for a process that is
  // gone.
  errno = 0;
  const std::optional<platform::process_stat_t> stat = platform::process_stat(pid);
  if (!stat) {
    // Gone is ended; any other failure to read (no descriptor left, say)
    // cannot tell, and the next pass asks again.
    const bool gone = errno == ENOENT || errno == ESRCH;
    return {gone ? process_verdict_t::ended : process_verdict_t::unknown, start_time};
  }
  if (stat->state == 'Z' || stat->state == 'X') return {process_verdict_t::ended, start_time};
  // The pid was reused: with 77 recorded, a stat that now says 78 belongs to another process.
  if (start_time && *start_time != stat->start_time) return {process_verdict_t::ended, start_time};
  return {process_verdict_t::alive, stat->start_time};
}

process_exit_event_t::process_exit_event_t(std::uint32_t pid) : pid_(pid) {
  if (pid_ == 0) return;
  if (!watcher_forced) {
    // A failure leaves -1 and falls through to polling, also when the process is already gone; the
    // check below then signals at once.
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid_), 0));
    if (pidfd_ >= 0) return;
  }
  inner_ = event_ref_t(new pipe_event_t());
  const process_watch_t state = watched_process_state(pid_, std::nullopt);
  if (state.verdict == process_verdict_t::ended) {
    inner_->signal();  // gone already
    return;
  }
  // Without a start time yet, a later pass learns it.
  watcher_t::add(pid_, state.start_time, inner_.get());
}

process_exit_event_t::~process_exit_event_t() {
  if (pidfd_ >= 0) ::close(pidfd_);
  if (inner_) watcher_t::remove(inner_.get());
}

std::int32_t process_exit_event_t::fd() {
  return pidfd_ >= 0 ? pidfd_ : (inner_ ? inner_->fd() : -1);
}

void process_exit_event_t::reset() {
  // A pidfd stays readable once the process has ended; its user removes it.
  if (inner_) inner_->reset();
}

std::size_t process_watcher_entries() { return watcher_t::count(); }

void set_process_watcher_forced(bool forced) { watcher_forced = forced; }

void set_process_watcher_interval(std::int64_t milliseconds) {
  watcher_interval_ms = milliseconds > 0 ? milliseconds : base::process_watcher_t::poll_interval_ms;
}

}  // namespace quiver
