#pragma once
// A growable array: elements [0, count) live in storage from mem_alloc.
// Growth doubles the capacity; only set_capacity shrinks it. Elements move by
// move construction when the storage is reallocated or shifted.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

#include "base/containers/errors.h"
#include "base/memory/memory.h"

namespace base::data {

template <class T>
class array_t {
  static_assert(alignof(T) <= alignof(std::max_align_t), "mem_alloc aligns for max_align_t only");

 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  array_t() = default;
  array_t(std::initializer_list<T> values) {
    if (values.size()) set_capacity(static_cast<uint32_t>(values.size()));
    for (const T& value : values) append(value);
  }
  // A copy holds exactly the source's elements.
  array_t(const array_t& other) {
    if (other.count_) set_capacity(other.count_);
    for (const T& value : other) append(value);
  }
  array_t(array_t&& other) noexcept { swap(other); }
  ~array_t() { clear(); }

  array_t& operator=(const array_t& other) {
    if (this != &other) {
      array_t copy(other);
      swap(copy);
    }
    return *this;
  }
  array_t& operator=(array_t&& other) noexcept {
    if (this != &other) {
      array_t taken(std::move(other));
      swap(taken);
    }
    return *this;
  }
  void swap(array_t& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(capacity_, other.capacity_);
    std::swap(count_, other.count_);
  }

  uint32_t count() const { return count_; }
  uint32_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  uint32_t capacity() const { return capacity_; }
  T* data() { return data_; }
  const T* data() const { return data_; }

  T& at(uint32_t i) {
    if (i >= count_) throw_bad_index(i);
    return data_[i];
  }
  const T& at(uint32_t i) const {
    if (i >= count_) throw_bad_index(i);
    return data_[i];
  }
  // Checked like `at`: indexes often come from outside input.
  T& operator[](uint32_t i) { return at(i); }
  const T& operator[](uint32_t i) const { return at(i); }

  T& front() {
    if (!count_) throw_empty_first();
    return data_[0];
  }
  const T& front() const {
    if (!count_) throw_empty_first();
    return data_[0];
  }
  T& back() {
    if (!count_) throw_empty_last();
    return data_[count_ - 1];
  }
  const T& back() const {
    if (!count_) throw_empty_last();
    return data_[count_ - 1];
  }

  iterator begin() { return data_; }
  iterator end() { return data_ + count_; }
  const_iterator begin() const { return data_; }
  const_iterator end() const { return data_ + count_; }

  // Opens slot i (i <= count) for an insertion. True when the slot holds a
  // moved-from element to assign to, false when it is raw storage at the end.
  bool make_room(uint32_t i) {
    if (i > count_) throw_bad_index(i);
    if (count_ == UINT32_MAX) throw_out_of_memory();
    if (count_ + 1 > capacity_) {
      set_capacity(capacity_ > UINT32_MAX / 2 ? UINT32_MAX : capacity_ * 2);
    }
    const uint32_t old_count = count_;
    if (i < old_count) {
      ::new (static_cast<void*>(data_ + old_count)) T(std::move(data_[old_count - 1]));
      for (uint32_t j = old_count - 1; j > i; --j) data_[j] = std::move(data_[j - 1]);
    }
    ++count_;
    return i != old_count;
  }

  // Inserts at i (i <= count) and gives the stored element.
  T& insert(const T& value, uint32_t i) { return insert_value(value, i); }
  T& insert(T&& value, uint32_t i) { return insert_value(std::move(value), i); }
  T& append(const T& value) { return insert_value(value, count_); }
  T& append(T&& value) { return insert_value(std::move(value), count_); }
  T& push_back(const T& value) { return insert_value(value, count_); }
  T& push_back(T&& value) { return insert_value(std::move(value), count_); }
  template <class... args_t>
  T& emplace_back(args_t&&... args) {
    return insert_value(T(std::forward<args_t>(args)...), count_);
  }

  // Appends copies of every element of `other`, reallocating at most once.
  void append(const array_t& other) {
    if (&other == this) throw_self_append();
    const uint64_t needed = uint64_t{count_} + other.count_;
    if (needed > UINT32_MAX) throw_out_of_memory();
    uint64_t target = capacity_ ? capacity_ : 5;
    while (target < needed) target *= 2;
    if (target > UINT32_MAX) target = UINT32_MAX;
    if (target != capacity_) set_capacity(static_cast<uint32_t>(target));
    for (const T& value : other) insert_value(value, count_);
  }

  void remove_at(uint32_t i) {
    if (i >= count_) throw_bad_index(i);
    for (uint32_t j = i; j + 1 < count_; ++j) data_[j] = std::move(data_[j + 1]);
    data_[count_ - 1].~T();
    --count_;
  }

  // New storage of max(n, 1) elements; elements past it are destroyed.
  void set_capacity(uint32_t n) {
    if (n == 0) n = 1;
    T* fresh = static_cast<T*>(base::mem_alloc(size_t{n} * sizeof(T), alignof(T)));
    if (!fresh) throw_out_of_memory();
    const uint32_t kept = count_ < n ? count_ : n;
    for (uint32_t j = 0; j < kept; ++j)
      ::new (static_cast<void*>(fresh + j)) T(std::move(data_[j]));
    destroy_all();
    base::mem_free(data_);
    data_ = fresh;
    capacity_ = n;
    count_ = kept;
  }

  void clear() {
    destroy_all();
    base::mem_free(data_);
    data_ = nullptr;
    capacity_ = 0;
    count_ = 0;
  }

 private:
  bool holds(const T* p) const { return data_ && p >= data_ && p < data_ + count_; }

  template <class U>
  T& insert_value(U&& value, uint32_t i) {
    if (i > count_) throw_bad_index(i);
    if (holds(&value)) {
      // The storage may move under the source element.
      T copy(std::forward<U>(value));
      return insert_value(std::move(copy), i);
    }
    if (make_room(i)) {
      data_[i] = std::forward<U>(value);
    } else {
      try {
        ::new (static_cast<void*>(data_ + i)) T(std::forward<U>(value));
      } catch (...) {
        --count_;
        throw;
      }
    }
    return data_[i];
  }

  void destroy_all() {
    if constexpr (!std::is_trivially_destructible_v<T>) {
      for (uint32_t j = 0; j < count_; ++j) data_[j].~T();
    }
  }

  T* data_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t count_ = 0;
};

}  // namespace base::data
