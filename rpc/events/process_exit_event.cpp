#include "rpc/events/process_exit_event.h"

#include <errno.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/process_info.h"
#include "rpc/events/pipe_event.h"

namespace quiver {
namespace {

std::atomic<bool> watcher_forced{false};

bool same_process_alive(std::uint32_t pid, std::uint64_t start_time) {
  const std::optional<platform::process_stat_t> stat = platform::process_stat(pid);
  if (!stat) return false;
  if (stat->state == 'Z' || stat->state == 'X') return false;
  return stat->start_time == start_time;
}

// One thread for every polled event of the process.
class watcher_t {
 public:
  struct entry_t {
    std::uint32_t pid;
    std::uint64_t start_time;
    i_event_t* event;
    bool active;
  };

  static void add(std::uint32_t pid, std::uint64_t start_time, i_event_t* event) {
    std::lock_guard guard(lock());
    if (!instance()) instance() = new watcher_t();
    watcher_t* w = instance();
    w->entries_.push_back(entry_t{pid, start_time, event, true});
    if (w->entries_.size() == 1) w->thread_ = std::thread([w] { w->loop(); });
  }

  static void remove(i_event_t* event) {
    watcher_t* finished = nullptr;
    {
      std::lock_guard guard(lock());
      watcher_t* w = instance();
      if (!w) return;
      w->entries_.remove_if([&](const entry_t& e) { return e.event == event; });
      if (!w->entries_.empty()) return;
      w->running_ = false;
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
    static std::recursive_mutex* mutex = new std::recursive_mutex();
    return *mutex;
  }
  static watcher_t*& instance() {
    static watcher_t* pointer = nullptr;
    return pointer;
  }

  void loop() {
    while (running_) {
      {
        std::lock_guard guard(lock());
        for (entry_t& e : entries_) {
          if (!e.active || same_process_alive(e.pid, e.start_time)) continue;
          e.active = false;
          e.event->signal();
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  std::atomic<bool> running_{true};
  std::list<entry_t> entries_;
  std::thread thread_;
};

}  // namespace

process_exit_event_t::process_exit_event_t(std::uint32_t pid) : pid_(pid) {
  if (pid_ == 0) return;
  if (!watcher_forced) {
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid_), 0));
    if (pidfd_ >= 0) return;
  }
  inner_ = event_ref_t(new pipe_event_t());
  const std::optional<platform::process_stat_t> stat = platform::process_stat(pid_);
  if (!stat || stat->state == 'Z' || stat->state == 'X') {
    inner_->signal();  // gone already
    return;
  }
  start_time_ = stat->start_time;
  watcher_t::add(pid_, start_time_, inner_.get());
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

}  // namespace quiver
