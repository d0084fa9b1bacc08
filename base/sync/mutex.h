#pragma once
// The core's lock for sections that may nest or call out: recursive, and it
// records which thread holds it.

#include <pthread.h>

#include <cstdint>

#include "base/sync/atomic.h"

namespace base {

class mutex_t {
 public:
  mutex_t();
  ~mutex_t();
  mutex_t(const mutex_t&) = delete;
  mutex_t& operator=(const mutex_t&) = delete;

  void lock();
  bool try_lock();
  void unlock();

  // True while any thread holds the mutex; a momentary answer from other threads.
  bool is_locked() const { return tid_.load() != 0; }
  // The low 32 bits of the owner's thread id; 0 when unlocked.
  std::uint32_t owner() const { return tid_.load(); }
  // True when the calling thread holds the mutex.
  bool is_locked_by_caller() const;

  pthread_mutex_t* native() { return &mutex_; }

  // In a forked child only: the thread that held the mutex before the fork
  // is gone, so the mutex starts again unlocked.
  void reset_in_child();

 private:
  friend class condition_t;
  void acquired();
  // A condition wait gives the mutex up inside the system; the owner record
  // must follow it out and back.
  std::int32_t release_owner();
  void restore_owner(std::int32_t count);

  pthread_mutex_t mutex_;
  std::int32_t lock_count_ = 0;
  atomic_t<unsigned int> tid_;
};

}  // namespace base
