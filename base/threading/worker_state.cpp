/*
 * Keeps one state per worker under a lock and chooses the worker that a signal should go to. State
 * changes go through store, while pick scans the table under a single lock so that it judges one
 * consistent picture. A process-wide atomic pointer gives access to the current table without
 * owning it.
 */
#include "base/threading/worker_state.h"

#include <atomic>
#include <cstdlib>

namespace base {

namespace {
std::atomic<worker_state_table_t*> current_table{nullptr};
}  // namespace

// The array is zero-filled, so workers start out idle. A count of 0 still allocates one element,
// but no index is accepted.
worker_state_table_t::worker_state_table_t(std::uint32_t count)
    : logger_("worker_states"), count_(count), states_(new std::uint32_t[count ? count : 1]()) {}

worker_state_table_t::~worker_state_table_t() {
  // A table that is still current must not be left dangling.
  worker_state_table_t* self = this;
  // The exchange succeeds only if the pointer still names this table; a different current table
  // stays in place.
  current_table.compare_exchange_strong(self, nullptr);
}

std::uint32_t worker_state_table_t::pick() {
  lock_.lock();
  // Also the answer for an empty table, so 0 does not prove that a worker exists.
  std::uint32_t result = 0;
  bool found = false;
  bool all_waiting = count_ > 0;
  for (std::uint32_t i = 0; i < count_; ++i) {
    if (states_[i] == idle) {
      result = i;
      found = true;
      break;
    }
    if (states_[i] != waiting) all_waiting = false;
  }
  if (!found && count_ > 0) {
    if (all_waiting) {
      logger_.warning("Every worker is blocked; a signal goes to a random one.");
      result = static_cast<std::uint32_t>(std::rand()) % count_;
    } else {
      // Prefer a worker blocked on another thread over a busy one: it will
      // come back to its wait set sooner.
      for (std::uint32_t draw = 0; draw < 2 * count_; ++draw) {
        result = static_cast<std::uint32_t>(std::rand()) % count_;
        if (states_[result] == waiting) break;
      }
    }
  }
  lock_.unlock();
  return result;
}

void worker_state_table_t::store(std::uint32_t index, std::uint32_t state) {
  if (index >= count_) return;
  lock_.lock();
  states_[index] = state;
  lock_.unlock();
}

void worker_state_table_t::set_busy(std::uint32_t index) { store(index, busy); }

void worker_state_table_t::set_idle(std::uint32_t index) { store(index, idle); }

void worker_state_table_t::set_waiting(std::uint32_t index, bool flag) {
  // Ending a wait gives busy, not idle, so pick does not prefer the worker until set_idle is
  // called.
  store(index, flag ? waiting : busy);
}

std::uint32_t worker_state_table_t::state(std::uint32_t index) {
  if (index >= count_) return idle;
  lock_.lock();
  std::uint32_t value = states_[index];
  lock_.unlock();
  return value;
}

worker_state_table_t* worker_state_table_t::current() { return current_table.load(); }

void worker_state_table_t::set_current(worker_state_table_t* table) { current_table.store(table); }

}  // namespace base
