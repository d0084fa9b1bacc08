#pragma once
// The private stack of one fiber: an anonymous mapping whose lowest page is
// inaccessible, so that an overflow faults instead of corrupting the
// neighbouring mapping.

#include <cstddef>

namespace fiber {

class fiber_stack_t {
 public:
  static constexpr std::size_t default_size = 0x80000;

  // Rounds `requested` down to whole pages (at least two: the guard and one
  // usable page) and maps it. Throws std::bad_alloc when the mapping fails.
  explicit fiber_stack_t(std::size_t requested = default_size);
  ~fiber_stack_t();
  fiber_stack_t(const fiber_stack_t&) = delete;
  fiber_stack_t& operator=(const fiber_stack_t&) = delete;

  // The whole mapping, guard page included.
  void* base() const { return base_; }
  std::size_t size() const { return size_; }
  // The stack grows down from here.
  void* top() const { return static_cast<char*>(base_) + size_; }
  // The usable part, above the guard page.
  void* usable_bottom() const { return static_cast<char*>(base_) + guard_size_; }
  std::size_t usable_size() const { return size_ - guard_size_; }
  std::size_t guard_size() const { return guard_size_; }

  static std::size_t page_size();

 private:
  void* base_ = nullptr;
  std::size_t size_ = 0;
  std::size_t guard_size_ = 0;
  unsigned valgrind_id_ = 0;
};

}  // namespace fiber
