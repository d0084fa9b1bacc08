#include "fiber/timer_list.h"

namespace fiber {

// The insertion point is always the one of a plain walk from the head
// (before the first entry after the head that is due no earlier, so among
// equal due times the head stays first and newer ones go before older).
// Two shortcuts spare the walk in the usual case of timers that come in
// ascending order: a timer later than the tail is appended, and one due with
// the tail goes right after `group_before_`, the last entry due earlier than
// the tail (null when every entry is due with the tail).

std::uint32_t timer_list_t::add(std::uint64_t due_ms, const fiber_ref_t& fiber, bool& became_head) {
  const std::uint32_t id = next_id_ ? next_id_ : 1;
  next_id_ = id + 1;
  auto* entry = new entry_t{due_ms, id, fiber, nullptr};
  ++count_;

  became_head = !head_ || due_ms < head_->due_ms;
  if (!head_) {
    head_ = tail_ = entry;
    group_before_ = nullptr;
  } else if (became_head) {
    entry->next = head_;
    head_ = entry;
    if (!group_before_) group_before_ = entry;
  } else if (due_ms > tail_->due_ms) {
    group_before_ = tail_;
    tail_->next = entry;
    tail_ = entry;
  } else if (due_ms == tail_->due_ms) {
    link_after(group_before_ ? group_before_ : head_, entry);
  } else {
    entry_t* before = head_;
    while (before->next->due_ms < due_ms) before = before->next;
    link_after(before, entry);
    if (entry->next->due_ms == tail_->due_ms) group_before_ = entry;
  }
  return id;
}

void timer_list_t::link_after(entry_t* before, entry_t* entry) {
  entry->next = before->next;
  before->next = entry;
  if (!entry->next) tail_ = entry;
}

void timer_list_t::unlink(entry_t* before, entry_t* entry) {
  if (before)
    before->next = entry->next;
  else
    head_ = entry->next;
  if (entry == group_before_) group_before_ = before;
  if (entry == tail_) {
    tail_ = before;
    // A new tail group: find the last entry due before it.
    if (tail_ && group_before_ && group_before_->due_ms >= tail_->due_ms) {
      group_before_ = nullptr;
      for (entry_t* at = head_; at != tail_; at = at->next)
        if (at->due_ms < tail_->due_ms) group_before_ = at;
    }
    if (!tail_) group_before_ = nullptr;
  }
  --count_;
  delete entry;
}

bool timer_list_t::cancel(std::uint32_t id, bool& head_changed) {
  head_changed = false;
  entry_t* before = nullptr;
  entry_t* entry = head_;
  while (entry && entry->id != id) {
    before = entry;
    entry = entry->next;
  }
  if (!entry) return false;
  head_changed = !before && entry->next != nullptr;
  unlink(before, entry);
  return true;
}

bool timer_list_t::pop_due(std::uint64_t now_ms, std::uint32_t& id, fiber_ref_t& fiber) {
  if (!head_ || head_->due_ms > now_ms) return false;
  id = head_->id;
  fiber = head_->fiber;
  unlink(nullptr, head_);
  return true;
}

void timer_list_t::clear() {
  while (head_) {
    entry_t* entry = head_;
    head_ = entry->next;
    delete entry;
  }
  tail_ = group_before_ = nullptr;
  count_ = 0;
}

}  // namespace fiber
