#include "base/process/process_watcher.h"

#include <unistd.h>

#include <cerrno>

#include "platform/process_info.h"

namespace base {

namespace {

const char* logger_name() { return "process"; }

constexpr useconds_t poll_step_us = process_watcher_t::poll_interval_ms * 1000;

// The process-wide watcher, its registration count and their lock.
struct registry_t {
  mutex_t mutex;
  process_watcher_t* watcher = nullptr;
  std::int32_t count = 0;
};

registry_t& registry() {
  static registry_t instance;
  return instance;
}

// Made when the library is loaded, before any thread can register.
[[maybe_unused]] const registry_t& registry_at_load = registry();

}  // namespace

bool is_same_process_alive(const upid_t& process, const std::optional<std::uint64_t>& start_time) {
  if (!process.is_alive()) return false;
  if (!start_time) return true;
  errno = 0;
  const std::optional<platform::process_stat_t> stat = platform::process_stat(process.pid);
  if (stat) return stat->start_time == *start_time;
  // Gone between the two looks: ended. Any other failure (no descriptor
  // left, for one) cannot tell a reused pid from ours, and kill says it
  // lives: alive until a later round can read the start time.
  return errno != ENOENT && errno != ESRCH;
}

std::optional<std::uint64_t> process_start_time(const upid_t& process) {
  const std::optional<platform::process_stat_t> stat = platform::process_stat(process.pid);
  if (!stat) return std::nullopt;
  return stat->start_time;
}

// --- process_exit_event_t ---

process_exit_event_t::process_exit_event_t() : logger_(logger_name) {}

process_exit_event_t::process_exit_event_t(const upid_t& process)
    : logger_(logger_name), process_(process) {
  if (process_.is_valid()) register_process();
}

process_exit_event_t::~process_exit_event_t() {
  mutex_.lock();
  if (process_.is_valid()) unregister_process();
  mutex_.unlock();
}

void process_exit_event_t::set_process(const upid_t& process) {
  if (process_.is_valid()) unregister_process();
  process_ = process;
  start_time_.reset();
  if (process_.is_valid()) register_process();
}

void process_exit_event_t::register_process() {
  start_time_ = process_start_time(process_);
  registry_t& shared = registry();
  shared.mutex.lock();
  ++shared.count;
  if (shared.watcher == nullptr) shared.watcher = new process_watcher_t();
  shared.watcher->add(process_, this, start_time_);
  shared.mutex.unlock();
}

void process_exit_event_t::unregister_process() {
  registry_t& shared = registry();
  shared.mutex.lock();
  --shared.count;
  if (shared.watcher != nullptr) {
    shared.watcher->remove(process_, this);
    if (shared.count == 0) {
      delete shared.watcher;
      shared.watcher = nullptr;
    }
  }
  shared.mutex.unlock();
}

bool process_exit_event_t::process_alive() const {
  return is_same_process_alive(process_, start_time_);
}

std::int32_t process_exit_event_t::wait() {
  mutex_.lock();
  while (process_alive()) ::usleep(poll_step_us);
  mutex_.unlock();
  return wait_signalled;
}

std::int32_t process_exit_event_t::wait_for(std::uint32_t milliseconds) {
  mutex_.lock();
  std::int32_t result = wait_signalled;
  std::uint64_t elapsed = 0;
  while (process_alive()) {
    ::usleep(poll_step_us);
    elapsed += process_watcher_t::poll_interval_ms;
    if (elapsed >= milliseconds) {
      result = wait_timed_out;
      break;
    }
  }
  mutex_.unlock();
  return result;
}

// --- process_watcher_t ---

process_watcher_t::process_watcher_t() : thread_([this] { run(); }) {}

process_watcher_t::~process_watcher_t() {
  // The thread only ever tries the mutex, so it can be joined under it.
  mutex_.lock();
  running_.store(false);
  wake_.signal();
  thread_.join();
  watches_.clear();
  mutex_.unlock();
}

void process_watcher_t::add(const upid_t& process, event_t* target,
                            std::optional<std::uint64_t> start_time) {
  mutex_.lock();
  watches_.push_back(watch_t{process, target, false, start_time});
  const bool first = watches_.count() == 1;
  if (first) running_.store(true);
  mutex_.unlock();
  // Started outside the mutex so that its first round, which only tries the
  // mutex, is not skipped. Adds and removes are serialised by the caller.
  if (first) thread_.start("proc");
}

void process_watcher_t::remove(const upid_t& process, event_t* target) {
  mutex_.lock();
  for (auto it = watches_.begin(); it.is_valid(); it.next()) {
    if (it->process == process && it->target == target) {
      watches_.erase(it);
      break;
    }
  }
  if (watches_.empty() && running_.load()) {
    running_.store(false);
    // Woken, so the caller does not wait out the rest of a poll interval.
    wake_.signal();
    thread_.join();
  }
  mutex_.unlock();
}

std::uint32_t process_watcher_t::watch_count() {
  mutex_.lock();
  const std::uint32_t count = watches_.count();
  mutex_.unlock();
  return count;
}

process_watcher_t* process_watcher_t::current() {
  registry_t& shared = registry();
  shared.mutex.lock();
  process_watcher_t* watcher = shared.watcher;
  shared.mutex.unlock();
  return watcher;
}

std::int32_t process_watcher_t::registration_count() {
  registry_t& shared = registry();
  shared.mutex.lock();
  const std::int32_t count = shared.count;
  shared.mutex.unlock();
  return count;
}

void process_watcher_t::run() {
  while (running_.load()) {
    if (mutex_.try_lock()) {
      for (watch_t& watch : watches_) {
        if (watch.exited || is_same_process_alive(watch.process, watch.start_time)) continue;
        watch.exited = true;
        watch.target->signal();
      }
      mutex_.unlock();
    }
    wake_.wait_for(poll_interval_ms);
  }
}

}  // namespace base
