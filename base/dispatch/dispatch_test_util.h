#pragma once
// Helpers of the thread, dispatcher, timer and queue tests (included by
// tests only): counters a test can wait on with a bound, a gate that holds a
// thread, a journal of calls, and the names of the process's threads.

#include <dirent.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/dispatch/event_dispatcher.h"
#include "base/functional/ret_method.h"

namespace base::test {

// Generous: only a broken build waits this long.
constexpr std::chrono::seconds wait_limit{10};

class counter_t {
 public:
  void bump() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      ++count_;
    }
    changed_.notify_all();
  }
  int count() {
    std::lock_guard<std::mutex> guard(lock_);
    return count_;
  }
  // True once the count reached `target` within the limit.
  bool wait_for(int target) {
    std::unique_lock<std::mutex> lock(lock_);
    return changed_.wait_for(lock, wait_limit, [&] { return count_ >= target; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int count_ = 0;
};

// Holds whoever calls pass() until open() (for good: later passes go on).
class gate_t {
 public:
  void pass() {
    std::unique_lock<std::mutex> lock(lock_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait_for(lock, wait_limit, [&] { return open_; });
    --waiting_;
  }
  void open() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      open_ = true;
    }
    changed_.notify_all();
  }
  // True once `count` callers wait in pass().
  bool wait_for_waiters(int count) {
    std::unique_lock<std::mutex> lock(lock_);
    return changed_.wait_for(lock, wait_limit, [&] { return waiting_ >= count; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = false;
  int waiting_ = 0;
};

// A log of names, written by calls on any thread.
class journal_t {
 public:
  void add(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock_);
    lines_.push_back(line);
  }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
  }
  void clear() {
    std::lock_guard<std::mutex> guard(lock_);
    lines_.clear();
  }
  // A call that adds `name`.
  ret_method_t<void> note(const char* name) {
    return ret_method_t<void>([this, name] { add(name); });
  }

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
};

// Runs `fn` on the dispatcher's control thread and returns once it ran.
inline void on_control_thread(event_dispatcher_t& dispatcher, std::function<void()> fn) {
  dispatcher.poster()->send(ret_method_t<void>(std::move(fn)));
}

inline std::vector<std::string> process_thread_names() {
  std::vector<std::string> names;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream in(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    if (std::getline(in, name)) names.push_back(name);
  }
  closedir(dir);
  return names;
}

}  // namespace base::test
