#pragma once
// The core's atomic value for reference counts, owner ids and flags. It exists
// for bool, int and unsigned int only, and each element type offers just the
// operations its uses need.

#include <atomic>
#include <type_traits>

namespace base {

template <typename T>
concept atomic_element =
    std::is_same_v<T, bool> || std::is_same_v<T, int> || std::is_same_v<T, unsigned int>;

template <atomic_element T>
class atomic_t {
 public:
  constexpr atomic_t() noexcept : value_(T{}) {}
  constexpr explicit atomic_t(T value) noexcept requires(!std::is_same_v<T, int>) : value_(value) {}
  ~atomic_t() = default;

  atomic_t(const atomic_t&) = delete;
  atomic_t& operator=(const atomic_t&) = delete;

  // An aligned read; acquire so that a flag seen set also shows what was
  // written before it was set.
  T load() const noexcept { return value_.load(std::memory_order_acquire); }

  // Returns the new value, not the previous one.
  T store(T value) noexcept requires std::is_same_v<T, bool> {
    value_.exchange(value, std::memory_order_seq_cst);
    return value;
  }

  // Returns the previous value.
  T exchange(T value) noexcept requires(!std::is_same_v<T, bool>) {
    return value_.exchange(value, std::memory_order_seq_cst);
  }

  // Both return the new value.
  T increment() noexcept requires(!std::is_same_v<T, bool>) {
    return value_.fetch_add(1, std::memory_order_seq_cst) + 1;
  }
  T decrement() noexcept requires(!std::is_same_v<T, bool>) {
    return value_.fetch_sub(1, std::memory_order_seq_cst) - 1;
  }

  // Sets `desired` when the value equals `expected`; returns the previous
  // value either way, so success is `result == expected`.
  T compare_exchange(T expected, T desired) noexcept requires std::is_same_v<T, unsigned int> {
    value_.compare_exchange_strong(expected, desired, std::memory_order_seq_cst);
    return expected;
  }

 private:
  std::atomic<T> value_;
};

static_assert(sizeof(atomic_t<bool>) == 1);
static_assert(sizeof(atomic_t<int>) == 4);
static_assert(sizeof(atomic_t<unsigned int>) == 4);

}  // namespace base
