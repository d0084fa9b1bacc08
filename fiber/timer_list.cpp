#include "fiber/timer_list.h"

namespace fiber {

std::uint32_t timer_list_t::add(std::uint64_t due_ms, const fiber_ref_t& fiber, bool& became_head) {
  const std::uint32_t id = next_id_ ? next_id_ : 1;
  next_id_ = id + 1;
  auto* entry = new entry_t{due_ms, id, fiber, nullptr};
  ++count_;

  became_head = !head_ || due_ms < head_->due_ms;
  if (became_head) {
    entry->next = head_;
    head_ = entry;
    if (!tail_) tail_ = entry;
    return id;
  }
  // Later than everything: the walk below would end at the tail anyway, and
  // timers mostly come in ascending order.
  if (due_ms > tail_->due_ms) {
    tail_->next = entry;
    tail_ = entry;
    return id;
  }
  // Before the first entry after the head that is due no earlier; so among
  // equal due times the head stays first and newer ones go before older.
  entry_t* before = head_;
  while (before->next && before->next->due_ms < due_ms) before = before->next;
  entry->next = before->next;
  before->next = entry;
  if (!entry->next) tail_ = entry;
  return id;
}

bool timer_list_t::cancel(std::uint32_t id, bool& head_changed) {
  head_changed = false;
  entry_t** link = &head_;
  while (*link && (*link)->id != id) link = &(*link)->next;
  entry_t* entry = *link;
  if (!entry) return false;
  head_changed = link == &head_ && entry->next != nullptr;
  if (entry == tail_) tail_ = link == &head_ ? nullptr : container_of_link(link);
  *link = entry->next;
  --count_;
  delete entry;
  return true;
}

bool timer_list_t::pop_due(std::uint64_t now_ms, std::uint32_t& id, fiber_ref_t& fiber) {
  if (!head_ || head_->due_ms > now_ms) return false;
  entry_t* entry = head_;
  head_ = entry->next;
  --count_;
  id = entry->id;
  fiber = entry->fiber;
  delete entry;
  return true;
}

void timer_list_t::clear() {
  while (head_) {
    entry_t* entry = head_;
    head_ = entry->next;
    delete entry;
  }
  count_ = 0;
}

}  // namespace fiber
