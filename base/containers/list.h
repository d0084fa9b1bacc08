#pragma once
// A circular doubly linked list with a guard node: the guard's next is the
// first node and its prev the last; an empty list's guard points to itself.
// Nodes are allocated one by one. Positional inserts walk from the nearer
// end.

#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <utility>

#include "base/containers/errors.h"

namespace base::data {

template <class T>
class list_t {
  struct link_t {
    link_t* prev;
    link_t* next;
  };
  struct node_t : link_t {
    template <class... args_t>
    explicit node_t(args_t&&... args)
        : link_t{nullptr, nullptr}, value(std::forward<args_t>(args)...) {}
    T value;
  };

  template <bool is_const>
  class basic_iterator_t {
    using list_ptr_t = std::conditional_t<is_const, const list_t*, list_t*>;
    using value_ref_t = std::conditional_t<is_const, const T&, T&>;
    using value_ptr_t = std::conditional_t<is_const, const T*, T*>;

   public:
    basic_iterator_t() = default;
    basic_iterator_t(list_ptr_t list, const link_t* node)
        : list_(list), node_(const_cast<link_t*>(node)) {}
    // A const iterator from a mutable one.
    template <bool other_const, class = std::enable_if_t<is_const && !other_const>>
    basic_iterator_t(const basic_iterator_t<other_const>& other)
        : list_(other.list_), node_(other.node_) {}

    // True while the iterator points to an element (not the guard, not null).
    bool is_valid() const { return node_ && list_ && node_ != &list_->guard_; }
    // Advances; true when it now points to an element.
    bool next() {
      if (is_valid()) node_ = node_->next;
      return is_valid();
    }
    value_ref_t value() const {
      if (!is_valid()) throw_bad_iterator();
      return static_cast<node_t*>(node_)->value;
    }

    value_ref_t operator*() const { return value(); }
    value_ptr_t operator->() const { return &value(); }
    basic_iterator_t& operator++() {
      node_ = node_->next;
      return *this;
    }
    friend bool operator==(const basic_iterator_t& a, const basic_iterator_t& b) {
      return a.node_ == b.node_;
    }

   private:
    friend class list_t;
    template <bool>
    friend class basic_iterator_t;

    list_ptr_t list_ = nullptr;
    link_t* node_ = nullptr;
  };

 public:
  using value_type = T;
  using iterator = basic_iterator_t<false>;
  using const_iterator = basic_iterator_t<true>;

  list_t() = default;
  list_t(std::initializer_list<T> values) {
    for (const T& value : values) push_back(value);
  }
  list_t(const list_t& other) {
    for (const T& value : other) push_back(value);
  }
  list_t(list_t&& other) noexcept { take(other); }
  ~list_t() { clear(); }

  list_t& operator=(const list_t& other) {
    if (this != &other) {
      list_t copy(other);
      swap(copy);
    }
    return *this;
  }
  list_t& operator=(list_t&& other) noexcept {
    if (this != &other) {
      clear();
      take(other);
    }
    return *this;
  }
  void swap(list_t& other) noexcept {
    list_t held(std::move(other));
    other.take(*this);
    take(held);
  }

  uint32_t count() const { return count_; }
  uint32_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  T& front() {
    if (!count_) throw_empty_first();
    return static_cast<node_t*>(guard_.next)->value;
  }
  const T& front() const {
    if (!count_) throw_empty_first();
    return static_cast<const node_t*>(guard_.next)->value;
  }
  T& back() {
    if (!count_) throw_empty_last();
    return static_cast<node_t*>(guard_.prev)->value;
  }
  const T& back() const {
    if (!count_) throw_empty_last();
    return static_cast<const node_t*>(guard_.prev)->value;
  }

  // Links a new element at position i (i <= count); gives the stored value.
  T& insert(const T& value, uint32_t i) { return emplace(i, value); }
  T& insert(T&& value, uint32_t i) { return emplace(i, std::move(value)); }
  template <class... args_t>
  T& emplace(uint32_t i, args_t&&... args) {
    if (i > count_) throw_bad_index(i);
    auto* node = new node_t(std::forward<args_t>(args)...);
    link_t* before;  // the new node goes after this one
    if (count_ - i < i) {
      link_t* at = &guard_;
      for (uint32_t step = 0; step < count_ - i; ++step) at = at->prev;
      before = at->prev;
    } else {
      before = &guard_;
      for (uint32_t step = 0; step < i; ++step) before = before->next;
    }
    node->prev = before;
    node->next = before->next;
    before->next->prev = node;
    before->next = node;
    ++count_;
    return node->value;
  }
  T& push_back(const T& value) { return emplace(count_, value); }
  T& push_back(T&& value) { return emplace(count_, std::move(value)); }
  T& push_front(const T& value) { return emplace(0, value); }
  T& push_front(T&& value) { return emplace(0, std::move(value)); }

  // Appends copies of every element of `other`, in order.
  void append(const list_t& other) {
    if (&other == this) throw_self_append();
    for (const T& value : other) push_back(value);
  }

  // Removes the element the iterator points to; the iterator then points
  // nowhere.
  void erase(iterator& it) {
    if (!it.is_valid() || it.list_ != this) throw_bad_iterator();
    unlink(it.node_);
    it.node_ = nullptr;
  }
  void pop_front() {
    if (!count_) throw_empty_first();
    unlink(guard_.next);
  }
  void pop_back() {
    if (!count_) throw_empty_last();
    unlink(guard_.prev);
  }

  void clear() {
    link_t* at = guard_.next;
    while (at != &guard_) {
      link_t* following = at->next;
      delete static_cast<node_t*>(at);
      at = following;
    }
    guard_.prev = guard_.next = &guard_;
    count_ = 0;
  }

  // begin() points to the first element; end() is the guard.
  iterator begin() { return iterator(this, guard_.next); }
  iterator end() { return iterator(this, &guard_); }
  const_iterator begin() const { return const_iterator(this, guard_.next); }
  const_iterator end() const { return const_iterator(this, &guard_); }

 private:
  void unlink(link_t* link) {
    link->prev->next = link->next;
    link->next->prev = link->prev;
    --count_;
    delete static_cast<node_t*>(link);
  }

  // Moves the nodes of `other` (this list must be empty) and empties it.
  void take(list_t& other) noexcept {
    if (!other.count_) return;
    guard_.next = other.guard_.next;
    guard_.prev = other.guard_.prev;
    guard_.next->prev = &guard_;
    guard_.prev->next = &guard_;
    count_ = other.count_;
    other.guard_.prev = other.guard_.next = &other.guard_;
    other.count_ = 0;
  }

  link_t guard_{&guard_, &guard_};
  uint32_t count_ = 0;
};

}  // namespace base::data
