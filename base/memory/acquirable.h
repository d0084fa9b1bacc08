#pragma once
// Intrusive reference counting. A shared object carries its own count, starts
// at 0 and is deleted through its virtual destructor by the release that
// brings the count back to 0. Owners hold it through auto_acquire_t, whose
// spin lock guards the holder's pointer slot (not the object), so one holder
// may be copied from and assigned to by several threads at once.

#include <atomic>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

#include "base/sync/atomic.h"
#include "base/sync/spinlock.h"

namespace base {

class acquirable_t {
 public:
  acquirable_t() noexcept = default;
  // A copy is a new object: it starts unowned, and assignment leaves each
  // side's count alone.
  acquirable_t(const acquirable_t&) noexcept {}
  acquirable_t& operator=(const acquirable_t&) noexcept { return *this; }
  virtual ~acquirable_t() = default;

  // Both give the new count. Const so that holders of const objects count too.
  std::uint32_t add_ref() const noexcept { return ref_count_.increment(); }
  std::uint32_t release() const noexcept {
    const std::uint32_t left = ref_count_.decrement();
    if (left == 0) delete this;
    return left;
  }

  // A momentary answer, for tests and diagnostics.
  std::uint32_t ref_count() const noexcept { return ref_count_.load(); }

 private:
  mutable atomic_t<unsigned int> ref_count_;
};

template <typename U, typename self_t>
concept not_self = !std::is_base_of_v<self_t, std::remove_cvref_t<U>>;

template <typename T>
concept held_as_member = !std::is_class_v<T> || std::is_final_v<T>;

// Makes a plain value type counted. Class types are derived from, so the
// value's members are reached directly through the holder; value() names the
// value for the rest.
template <typename T>
class make_acquirable_t : public acquirable_t, public T {
 public:
  make_acquirable_t() = default;
  template <not_self<make_acquirable_t> first_t, typename... rest_t>
  explicit make_acquirable_t(first_t&& first, rest_t&&... rest)
      : T(std::forward<first_t>(first), std::forward<rest_t>(rest)...) {}
  make_acquirable_t(const make_acquirable_t&) = default;

  T& value() noexcept { return *this; }
  const T& value() const noexcept { return *this; }
};

template <held_as_member T>
class make_acquirable_t<T> : public acquirable_t {
 public:
  make_acquirable_t() = default;
  template <not_self<make_acquirable_t> first_t, typename... rest_t>
  explicit make_acquirable_t(first_t&& first, rest_t&&... rest)
      : value_(std::forward<first_t>(first), std::forward<rest_t>(rest)...) {}
  make_acquirable_t(const make_acquirable_t&) = default;

  T& value() noexcept { return value_; }
  const T& value() const noexcept { return value_; }

 private:
  T value_{};
};

template <typename U, typename T>
concept ref_convertible_to = std::convertible_to<U*, T*>;

// Holds one counted reference to a T (anything with add_ref and release), or
// none. Copy and assignment lock the holders involved; reading the pointer
// does not. A holder must not be destroyed while another thread copies from it.
template <typename T>
class auto_acquire_t {
 public:
  using element_type = T;

  constexpr auto_acquire_t() noexcept = default;
  constexpr auto_acquire_t(std::nullptr_t) noexcept {}
  // Adopts `obj`: a fresh object (count 0) gets its first owner here.
  auto_acquire_t(T* obj) noexcept : obj_(obj) {
    if (obj) obj->add_ref();
  }

  auto_acquire_t(const auto_acquire_t& other) noexcept : obj_(other.acquire_shared()) {}
  template <ref_convertible_to<T> U>
  auto_acquire_t(const auto_acquire_t<U>& other) noexcept : obj_(other.acquire_shared()) {}

  // Takes over a reference already counted for this holder (a container
  // that keeps bare counted pointers handing one back); no count changes.
  static auto_acquire_t adopt(T* counted) noexcept {
    auto_acquire_t holder;
    holder.obj_.store(counted, std::memory_order_relaxed);
    return holder;
  }

  // Takes the source's reference; no count changes, the source ends empty.
  auto_acquire_t(auto_acquire_t&& other) noexcept : obj_(other.take()) {}
  template <ref_convertible_to<T> U>
  auto_acquire_t(auto_acquire_t<U>&& other) noexcept : obj_(other.take()) {}

  ~auto_acquire_t() {
    if (T* obj = obj_.load(std::memory_order_acquire)) obj->release();
  }

  auto_acquire_t& operator=(const auto_acquire_t& other) noexcept {
    assign_copy(other);
    return *this;
  }
  template <ref_convertible_to<T> U>
  auto_acquire_t& operator=(const auto_acquire_t<U>& other) noexcept {
    assign_copy(other);
    return *this;
  }
  auto_acquire_t& operator=(auto_acquire_t&& other) noexcept {
    assign_move(other);
    return *this;
  }
  template <ref_convertible_to<T> U>
  auto_acquire_t& operator=(auto_acquire_t<U>&& other) noexcept {
    assign_move(other);
    return *this;
  }
  auto_acquire_t& operator=(T* obj) noexcept {
    auto_acquire_t fresh(obj);
    assign_move(fresh);
    return *this;
  }
  auto_acquire_t& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }

  // Lets go of the reference (which may delete the object).
  void reset() noexcept {
    auto_acquire_t empty;
    assign_move(empty);
  }

  T* get() const noexcept { return obj_.load(std::memory_order_acquire); }
  T* operator->() const noexcept { return get(); }
  T& operator*() const noexcept { return *get(); }
  explicit operator bool() const noexcept { return get() != nullptr; }

  template <typename U>
  bool operator==(const auto_acquire_t<U>& other) const noexcept {
    return get() == other.get();
  }
  bool operator==(std::nullptr_t) const noexcept { return get() == nullptr; }
  bool operator==(const T* obj) const noexcept { return get() == obj; }
  template <typename U>
  std::strong_ordering operator<=>(const auto_acquire_t<U>& other) const noexcept {
    return std::compare_three_way{}(get(), other.get());
  }

 private:
  template <typename U>
  friend class auto_acquire_t;

  // Copy: under the source's lock, read its pointer and count one more
  // reference. Nothing in between can throw.
  T* acquire_shared() const noexcept {
    auto_lock_t guard(spinlock_);
    T* obj = obj_.load(std::memory_order_relaxed);
    if (obj) obj->add_ref();
    return obj;
  }
  T* take() noexcept {
    auto_lock_t guard(spinlock_);
    return obj_.exchange(nullptr, std::memory_order_relaxed);
  }

  // Own lock first, then the source's. The source's lock is only tried while
  // holding ours: two holders assigned from each other on two threads would
  // otherwise each wait for the other's lock for ever.
  template <typename U>
  void lock_pair(const auto_acquire_t<U>& source) const noexcept {
    for (;;) {
      spinlock_.lock();
      if (source.spinlock_.try_lock()) return;
      spinlock_.unlock();
      // Let the other side finish before trying again.
      source.spinlock_.lock();
      source.spinlock_.unlock();
    }
  }

  template <typename U>
  void assign_copy(const auto_acquire_t<U>& source) noexcept {
    if (static_cast<const void*>(this) == static_cast<const void*>(&source)) return;
    if (obj_.load(std::memory_order_acquire) == source.obj_.load(std::memory_order_acquire)) return;
    lock_pair(source);
    T* old = obj_.load(std::memory_order_relaxed);
    T* fresh = source.obj_.load(std::memory_order_relaxed);
    const bool same = old == fresh;
    if (fresh && !same) fresh->add_ref();
    source.spinlock_.unlock();
    if (!same) obj_.store(fresh, std::memory_order_release);
    spinlock_.unlock();
    // Outside both locks: the release may run a destructor.
    if (old && !same) old->release();
  }

  template <typename U>
  void assign_move(auto_acquire_t<U>& source) noexcept {
    if (static_cast<const void*>(this) == static_cast<const void*>(&source)) return;
    lock_pair(source);
    T* old = obj_.load(std::memory_order_relaxed);
    T* fresh = source.obj_.exchange(nullptr, std::memory_order_relaxed);
    source.spinlock_.unlock();
    obj_.store(fresh, std::memory_order_release);
    spinlock_.unlock();
    if (old) old->release();
  }

  std::atomic<T*> obj_{nullptr};
  mutable spinlock_t spinlock_;
};

}  // namespace base

template <typename T>
struct std::hash<base::auto_acquire_t<T>> {
  std::size_t operator()(const base::auto_acquire_t<T>& ref) const noexcept {
    return std::hash<T*>{}(ref.get());
  }
};
