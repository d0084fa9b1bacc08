#pragma once
// What both dispatcher variants share: subscribers by event, and the timer
// list ordered by due time on the dispatcher's clock.

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <vector>

#include "rpc/core/dispatcher.h"

namespace quiver {

class subscriber_table_t {
 public:
  void subscribe(i_waitable_t* event, i_event_handler_t* handler);
  void unsubscribe(i_waitable_t* event, i_event_handler_t* handler);
  // Calls the handlers of a copy of the event's set, in set order.
  void dispatch(i_waitable_t* event);
  void clear() { table_.clear(); }

 private:
  std::map<waitable_ref_t, std::set<event_handler_ref_t>> table_;
};

// Milliseconds since the dispatcher began; a test may supply its own.
using clock_fn_t = std::function<std::uint64_t()>;
clock_fn_t steady_clock_ms();

class timer_list_t {
 public:
  struct entry_t {
    std::uint32_t interval = 0;
    std::uint64_t due = 0;
    std::uint64_t id = 0;
    timer_handler_ref_t handler;
    std::uint32_t scheduler_timer = 0;  // fiber variant
  };

  timer_list_t(clock_fn_t clock, std::uint64_t first_id)
      : clock_(std::move(clock)), next_id_(first_id) {}

  std::uint64_t now() const { return clock_(); }
  // The new entry (for the fiber variant's scheduler timer).
  entry_t& add(std::uint32_t interval, i_timer_handler_t* handler);
  // The removed entry's scheduler timer, or 0 when the id is absent.
  bool remove(std::uint64_t id, std::uint32_t* scheduler_timer = nullptr);
  std::vector<std::uint32_t> remove_all();
  // Runs every due timer at most once; rescheduled ones go back afterwards.
  // `rearmed` is told of each entry that runs again (fiber variant).
  void fire_due(const std::function<void(entry_t&)>& rearmed = {});
  // Time until the next timer: -1 without timers, at least 1 when due.
  std::int64_t time_to_next() const;
  // The effective time-out of wait(t).
  std::uint32_t effective_timeout(std::uint32_t t) const;
  bool empty() const { return entries_.empty(); }

 private:
  void insert(entry_t entry);

  clock_fn_t clock_;
  std::uint64_t next_id_;
  std::list<entry_t> entries_;
};

}  // namespace quiver
