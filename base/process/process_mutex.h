#pragma once
// A recursive mutex shared by every process that opens the same name: a
// process-shared POSIX mutex in a small named segment.
//
// The creator of the segment initialises the mutex and only then marks the
// segment ready; an opener waits for that mark, so no process ever locks an
// uninitialised mutex. The mutex is robust: when its holder dies, the next
// locker takes it over instead of every process waiting for ever.
//
// Every process that may write the segment may also hold the mutex for
// ever or break it, so no attempt waits without bound and none ends the
// process: a lock that cannot be taken is a failure its caller handles.

#include <cstdint>

#include "base/logging/logger.h"
#include "base/process/named_object.h"
#include "base/process/shared_memory.h"

namespace base {

class process_mutex_t {
 public:
  static constexpr std::uint32_t segment_size = 64;

  process_mutex_t();
  ~process_mutex_t();
  process_mutex_t(const process_mutex_t&) = delete;
  process_mutex_t& operator=(const process_mutex_t&) = delete;

  // Opens the segment of that name, creating and initialising it when it
  // does not exist. False when it cannot be opened or never becomes ready.
  bool open(const system_object_name_t& name,
            std::uint32_t permissions = shared_memory_t::owner_only);
  // How long lock() waits for another holder.
  static constexpr std::uint32_t lock_wait_ms = 2000;

  // False (after a log line) when the mutex could not be taken within
  // lock_wait_ms, or is broken, or the segment is not open.
  bool lock() { return try_lock_for(lock_wait_ms); }
  // The same with a bound of the caller's.
  bool try_lock_for(std::uint32_t milliseconds);
  void unlock();
  bool is_open() const { return segment_.is_open(); }
  // Unmaps and closes; the segment stays in the system.
  void close();
  // The last open created the segment.
  bool created() const { return created_ != 0; }
  // As shared_memory_t::give_to.
  bool give_to(std::uint32_t uid) { return segment_.give_to(uid); }
  // As shared_memory_t::set_home.
  void set_home(std::uint32_t uid) { segment_.set_home(uid); }

 private:
  struct shared_state_t;
  shared_state_t* state() const;

  logger_t logger_;
  std::uint32_t created_ = 0;
  shared_memory_t segment_;
};

}  // namespace base
