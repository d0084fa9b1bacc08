#pragma once
// An unfair lock word for sections of a few instructions (the pointer slot of
// a reference holder). Not recursive; sections that may nest or call out use
// base::mutex_t instead.

#include <atomic>
#include <cstdint>

namespace base {

class spinlock_t {
 public:
  constexpr spinlock_t() noexcept = default;
  ~spinlock_t() = default;
  spinlock_t(const spinlock_t&) = delete;
  spinlock_t& operator=(const spinlock_t&) = delete;

  void lock() noexcept {
    if (!lock_.exchange(1, std::memory_order_acquire)) return;
    lock_contended();
  }
  bool try_lock() noexcept {
    return lock_.load(std::memory_order_relaxed) == 0 &&
           !lock_.exchange(1, std::memory_order_acquire);
  }
  void unlock() noexcept { lock_.store(0, std::memory_order_release); }

  // A momentary answer, for tests and assertions.
  bool is_locked() const noexcept { return lock_.load(std::memory_order_relaxed) != 0; }

 private:
  void lock_contended() noexcept;

  // 0 = unlocked.
  std::atomic<std::uint32_t> lock_{0};
};

// Locks on construction; unlocks on destruction only while it still holds.
// Also used over base::mutex_t (any type with lock and unlock).
template <class lock_type = spinlock_t>
class auto_lock_t {
 public:
  explicit auto_lock_t(lock_type& lock) noexcept : locked_(true), lock_(&lock) { lock_->lock(); }
  ~auto_lock_t() {
    if (locked_) lock_->unlock();
  }
  auto_lock_t(const auto_lock_t&) = delete;
  auto_lock_t& operator=(const auto_lock_t&) = delete;

  // Unlocks early; the destructor then leaves the lock alone.
  void unlock() noexcept {
    if (locked_) {
      locked_ = false;
      lock_->unlock();
    }
  }
  // Gives up the duty to unlock without unlocking: the caller now owns the
  // held lock.
  void dismiss() noexcept { locked_ = false; }
  bool is_locked() const noexcept { return locked_; }

 private:
  bool locked_;
  lock_type* lock_;
};

}  // namespace base
