#pragma once
// A lock shared by every process that opens the same name, held by the
// kernel: a lock on the open file of a named segment, never a word in
// memory. A process of another user that can write the file can neither
// steer nor break the holder through it, and a holder's death or close
// releases it. Recursive within one object; the object's threads take
// turns through a lock of this process.
//
// A holder may keep the lock for ever, so no attempt waits without bound.

#include <cstdint>
#include <mutex>

#include "base/process/named_object.h"
#include "base/process/shared_memory.h"

namespace base {

class process_lock_t {
 public:
  static constexpr std::uint32_t lock_wait_ms = 2000;

  process_lock_t() = default;
  ~process_lock_t() { close(); }
  process_lock_t(const process_lock_t&) = delete;
  process_lock_t& operator=(const process_lock_t&) = delete;

  // Opens the file of that name, creating it when missing.
  bool open(const system_object_name_t& name);
  // False when the lock could not be taken within lock_wait_ms.
  bool lock() { return try_lock_for(lock_wait_ms); }
  // The same with a bound of the caller's.
  bool try_lock_for(std::uint32_t milliseconds);
  void unlock();
  bool is_open() const { return file_.is_open(); }
  void close();
  // As shared_memory_t::set_home.
  void set_home(std::uint32_t uid) { file_.set_home(uid); }

 private:
  std::recursive_timed_mutex local_;
  std::uint32_t depth_ = 0;
  shared_memory_t file_;
};

// Holds a process_lock_t for a scope, when it could be taken.
class process_lock_guard_t {
 public:
  explicit process_lock_guard_t(process_lock_t& lock) : lock_(lock), held_(lock.lock()) {}
  ~process_lock_guard_t() {
    if (held_) lock_.unlock();
  }
  process_lock_guard_t(const process_lock_guard_t&) = delete;
  process_lock_guard_t& operator=(const process_lock_guard_t&) = delete;
  bool held() const { return held_; }

 private:
  process_lock_t& lock_;
  bool held_;
};

}  // namespace base
