#pragma once
// The end of a process as a waitable event. One process-wide watcher
// thread, "proc", polls every watched process every 2 seconds and signals
// the events of those that have ended; it runs while any event watches a
// process and stops when the last one goes.
//
// A watched process is known by its pid and its start time, so a pid the
// system hands out again does not make an ended process look alive.

#include <cstdint>
#include <optional>

#include "base/containers/list.h"
#include "base/logging/logger.h"
#include "base/memory/acquirable.h"
#include "base/process/process.h"
#include "base/sync/atomic.h"
#include "base/sync/event.h"
#include "base/sync/mutex.h"
#include "base/threading/thread.h"

namespace base {

// Signalled once, by the watcher, when its process has ended. Wait sets wait
// on the event's pipe; wait and wait_for poll the process themselves.
class process_exit_event_t : public acquirable_t, public event_t {
 public:
  process_exit_event_t();
  explicit process_exit_event_t(const upid_t& process);
  ~process_exit_event_t() override;

  const upid_t& process() const { return process_; }
  void set_process(const upid_t& process);

  // Returns 0 once the process has ended, polling in 2-second steps.
  std::int32_t wait() override;
  // 0 when the process has ended, 1 when `milliseconds` passed first (rounded
  // up to whole 2-second steps; 0 still sleeps once while the process lives).
  std::int32_t wait_for(std::uint32_t milliseconds) override;

 private:
  void register_process();
  void unregister_process();
  bool process_alive() const;

  logger_t logger_;
  upid_t process_;
  // The process's start time when it was registered; none when /proc did
  // not tell (the pid alone is checked then).
  std::optional<std::uint64_t> start_time_;
  mutex_t mutex_;
};

class process_watcher_t {
 public:
  static constexpr std::uint32_t poll_interval_ms = 2000;

  process_watcher_t();
  virtual ~process_watcher_t();
  process_watcher_t(const process_watcher_t&) = delete;
  process_watcher_t& operator=(const process_watcher_t&) = delete;

  // Watches the process for the event; the first watch starts the thread.
  // Calls of add and remove are serialised by the caller (the registry lock).
  void add(const upid_t& process, event_t* target, std::optional<std::uint64_t> start_time);
  // Drops the first watch of the process for the event; the last one stops
  // the thread.
  void remove(const upid_t& process, event_t* target);
  bool is_running() const { return running_.load(); }
  std::uint32_t watch_count();

  // The process's watcher, or null when nothing is registered; and the
  // number of registered handles. Momentary answers for tests.
  static process_watcher_t* current();
  static std::int32_t registration_count();

 private:
  friend class process_exit_event_t;
  struct watch_t {
    upid_t process;
    event_t* target = nullptr;
    bool exited = false;
    std::optional<std::uint64_t> start_time;
  };

  void run();

  mutex_t mutex_;
  data::list_t<watch_t> watches_;
  atomic_t<bool> running_;
  thread_t thread_;
  event_t wake_;
};

// True while the process lives and, when a start time is given, is still
// the process that started then. When the start time cannot be read at
// the moment the answer is "alive": cannot tell is not ended.
bool is_same_process_alive(const upid_t& process, const std::optional<std::uint64_t>& start_time);
// The process's start time; none when /proc cannot tell.
std::optional<std::uint64_t> process_start_time(const upid_t& process);

}  // namespace base
