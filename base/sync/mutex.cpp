#include "base/sync/mutex.h"

#include "base/threading/thread_id.h"

namespace base {

namespace {
void init_recursive(pthread_mutex_t* mutex) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}
}  // namespace

mutex_t::mutex_t() { init_recursive(&mutex_); }

void mutex_t::reset_in_child() {
  // The lock taken before the fork is held under a thread id the child does
  // not have: the library refuses these unlocks, but they give the lock back
  // in the thread sanitizer's books, which the fresh start does not.
  for (; lock_count_ > 0; --lock_count_) pthread_mutex_unlock(&mutex_);
  init_recursive(&mutex_);
  lock_count_ = 0;
  tid_.exchange(0);
}

mutex_t::~mutex_t() { pthread_mutex_destroy(&mutex_); }

void mutex_t::acquired() {
  if (lock_count_++ == 0) tid_.exchange(current_thread_id32());
}

void mutex_t::lock() {
  pthread_mutex_lock(&mutex_);
  acquired();
}

bool mutex_t::try_lock() {
  if (pthread_mutex_trylock(&mutex_) != 0) return false;
  acquired();
  return true;
}

void mutex_t::unlock() {
  // Only the owner may unlock; anyone else would corrupt the nesting count.
  if (!is_locked_by_caller()) return;
  if (lock_count_-- == 1) tid_.exchange(0);
  pthread_mutex_unlock(&mutex_);
}

std::int32_t mutex_t::release_owner() {
  std::int32_t count = lock_count_;
  lock_count_ = 0;
  tid_.exchange(0);
  return count;
}

void mutex_t::restore_owner(std::int32_t count) {
  lock_count_ = count;
  tid_.exchange(current_thread_id32());
}

bool mutex_t::is_locked_by_caller() const {
  std::uint32_t owner = tid_.load();
  return owner != 0 && owner == current_thread_id32();
}

}  // namespace base
