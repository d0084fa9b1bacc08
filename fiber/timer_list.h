#pragma once
// The scheduler's pending timers: a singly linked list in ascending order of
// due time. Not locked: the scheduler guards it with its timer mutex.

#include <cstdint>

#include "fiber/fiber.h"

namespace fiber {

class timer_list_t {
 public:
  timer_list_t() = default;
  timer_list_t(const timer_list_t&) = delete;
  timer_list_t& operator=(const timer_list_t&) = delete;
  ~timer_list_t() { clear(); }

  // Inserts a timer due at `due_ms` for `fiber` and gives its id: ids count
  // up from 1 and skip 0 when the counter wraps. `became_head` tells whether
  // the new timer is now the earliest.
  std::uint32_t add(std::uint64_t due_ms, const fiber_ref_t& fiber, bool& became_head);
  // Removes the timer; false when it is not pending (fired or never added).
  // `head_changed` tells whether another timer is now the earliest.
  bool cancel(std::uint32_t id, bool& head_changed);

  bool empty() const { return head_ == nullptr; }
  std::uint64_t head_due_ms() const { return head_ ? head_->due_ms : 0; }
  // Takes out the earliest timer when it is due at `now_ms`; false otherwise.
  bool pop_due(std::uint64_t now_ms, std::uint32_t& id, fiber_ref_t& fiber);
  void clear();
  std::uint32_t count() const { return count_; }

  // Visits the pending timers in firing order: f(due_ms, id).
  template <class F>
  void for_each(F f) const {
    for (const entry_t* at = head_; at; at = at->next) f(at->due_ms, at->id);
  }

  // The id the next add() starts from (0 is skipped there).
  void set_next_id(std::uint32_t next) { next_id_ = next; }

 private:
  struct entry_t {
    std::uint64_t due_ms;
    std::uint32_t id;
    fiber_ref_t fiber;
    entry_t* next;
  };

  void link_after(entry_t* before, entry_t* entry);
  void unlink(entry_t* before, entry_t* entry);

  entry_t* head_ = nullptr;
  entry_t* tail_ = nullptr;
  entry_t* group_before_ = nullptr;
  std::uint32_t next_id_ = 1;
  std::uint32_t count_ = 0;
};

}  // namespace fiber
