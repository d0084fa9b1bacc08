/*
 * Keeps the two tables a dispatcher works from: handler sets keyed by event, and timers in a list
 * sorted by due time. A dispatcher asks effective_timeout how long it may sleep, waits, then calls
 * fire_due for the timers and dispatch for the event that fired. Time comes from the injected
 * clock, so due times mean something only against that clock. Nothing here takes a lock.
 */
#include "rpc/events/dispatch_tables.h"

#include <chrono>

#include "rpc/core/except.h"

namespace quiver {

void subscriber_table_t::subscribe(i_waitable_t* event, i_event_handler_t* handler) {
  if (!event || !handler) return;
  table_[waitable_ref_t(event)].insert(event_handler_ref_t(handler));
}

void subscriber_table_t::unsubscribe(i_waitable_t* event, i_event_handler_t* handler) {
  if (!event || !handler) return;
  auto it = table_.find(waitable_ref_t(event));
  if (it == table_.end()) return;
  it->second.erase(event_handler_ref_t(handler));
  // An event without handlers leaves the table, so its key does not hold on to the event.
  if (it->second.empty()) table_.erase(it);
}

void subscriber_table_t::dispatch(i_waitable_t* event) {
  auto it = table_.find(waitable_ref_t(event));
  if (it == table_.end()) return;
  // Changes made by a handler count from the next dispatch.
  const std::vector<event_handler_ref_t> handlers(it->second.begin(), it->second.end());
  for (const event_handler_ref_t& handler : handlers) handler->on_event(event);
}

clock_fn_t steady_clock_ms() {
  const auto start = std::chrono::steady_clock::now();
  return [start] {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
  };
}

timer_list_t::entry_t& timer_list_t::add(std::uint32_t interval, i_timer_handler_t* handler) {
  if (!handler) throw except_t(rc::e_invalidarg);
  entry_t entry;
  entry.interval = interval;
  entry.due = now() + interval;
  entry.id = next_id_++;
  entry.handler = handler;
  // The entry is moved into the list, so it is found again by its id. List nodes do not move,
  // which keeps the returned reference good until the entry is taken out.
  const std::uint64_t id = entry.id;
  insert(std::move(entry));
  for (entry_t& e : entries_) {
    if (e.id == id) return e;
  }
  return entries_.back();
}

// Before the first when earlier than it; otherwise after every entry that
// is due earlier, so it precedes later entries with the same due time.
void timer_list_t::insert(entry_t entry) {
  if (entries_.empty() || entry.due < entries_.front().due) {
    entries_.push_front(std::move(entry));
    return;
  }
  // The new entry is not earlier than the first, so the search starts at the second. With dues 10,
  // 20, 20 a new 20 lands right after the 10.
  auto it = std::next(entries_.begin());
  while (it != entries_.end() && it->due < entry.due) ++it;
  entries_.insert(it, std::move(entry));
}

bool timer_list_t::remove(std::uint64_t id, std::uint32_t* scheduler_timer) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->id != id) continue;
    if (scheduler_timer) *scheduler_timer = it->scheduler_timer;
    entries_.erase(it);
    return true;
  }
  return false;
}

std::vector<std::uint32_t> timer_list_t::remove_all() {
  std::vector<std::uint32_t> scheduler_timers;
  for (const entry_t& e : entries_) scheduler_timers.push_back(e.scheduler_timer);
  entries_.clear();
  return scheduler_timers;
}

void timer_list_t::fire_due(const std::function<void(entry_t&)>& rearmed) {
  // Read once for the whole pass: an entry due exactly at this instant still runs, a later one
  // waits for the next pass.
  const std::uint64_t at = now();
  std::list<entry_t> aside;
  auto put_back = [&] {
    while (!aside.empty()) {
      insert(std::move(aside.front()));
      aside.pop_front();
    }
  };
  try {
    while (!entries_.empty() && entries_.front().due <= at) {
      entry_t entry = std::move(entries_.front());
      entries_.pop_front();
      const std::uint32_t next = entry.handler->on_timer(entry.id, entry.interval);
      if (next == 0) continue;
      // The interval counts from the handler's return, with no catching up: started at 100, 30 ms
      // of work and a result of 50 give a due time of 180.
      entry.interval = next;
      entry.due = now() + next;
      if (rearmed) rearmed(entry);
      aside.push_back(std::move(entry));
    }
  } catch (...) {
    // Timers already rescheduled in this pass survive a later handler's exception.
    put_back();
    throw;
  }
  put_back();
}

std::int64_t timer_list_t::time_to_next() const {
  if (entries_.empty()) return -1;
  const std::uint64_t at = now();
  const std::uint64_t due = entries_.front().due;
  return due > at ? static_cast<std::int64_t>(due - at) : 1;
}

// Here t == 0 means no limit, which is why a due timer counts as 1 and not 0. With the next timer
// in 40 ms, t of 0 gives 40, 30 gives 30 and 100 gives 40.
std::uint32_t timer_list_t::effective_timeout(std::uint32_t t) const {
  const std::int64_t next = time_to_next();
  if (next < 0) return t;
  const std::uint32_t to_next = next > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(next);
  return t == 0 ? to_next : std::min(t, to_next);
}

}  // namespace quiver
