/*
 * Turns a list of waitables into one poll call and reports which of them fired. Entries stay in
 * insertion order, while order_ maps each poll position to an entry index; a wait fills polls_
 * through that map, reads the results back through it and only then reorders it. Iteration walks
 * the entries themselves, so callers see insertion order whatever the poll order is. Call
 * fired_begin after a wait before reading fired entries.
 */
#include "base/sync/wait_set.h"

#include <time.h>

#include <cerrno>
#include <climits>

namespace base {

namespace {

// Monotonic time, so setting the wall clock cannot stretch or shorten a wait.
std::uint64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
         static_cast<std::uint64_t>(now.tv_nsec);
}

// poll's readiness bits as the kernel reports them for select's three sets,
// so a waiter sees the same answers either way.
constexpr short read_ready = POLLIN | POLLHUP | POLLERR;
// An error also counts as writable, so a waiter that only wants to write wakes up and meets the
// error there.
constexpr short write_ready = POLLOUT | POLLERR;
constexpr short error_ready = POLLPRI;

}  // namespace

wait_set_t::wait_set_t(std::uint32_t worker_index)
    : logger_("wait_set"),
      entries_(new entry_t[5]),
      polls_(new pollfd[5]),
      order_(new std::uint32_t[5]),
      reordered_(new std::uint32_t[5]),
      worker_index_(worker_index) {}

wait_set_t::~wait_set_t() = default;

void wait_set_t::grow() {
  std::uint32_t capacity = capacity_ == 0 ? 1 : capacity_ * 2;
  std::unique_ptr<entry_t[]> entries(new entry_t[capacity]);
  // Neither polls_ nor reordered_ is copied: wait refills the first before each use, and
  // put_fired_first writes the second before reading it.
  std::unique_ptr<pollfd[]> polls(new pollfd[capacity]);
  std::unique_ptr<std::uint32_t[]> order(new std::uint32_t[capacity]);
  for (std::uint32_t i = 0; i < count_; ++i) {
    entries[i] = entries_[i];
    order[i] = order_[i];
  }
  entries_ = std::move(entries);
  polls_ = std::move(polls);
  order_ = std::move(order);
  reordered_.reset(new std::uint32_t[capacity]);
  capacity_ = capacity;
}

void wait_set_t::add(waitable_t* waitable, std::uint32_t flags, std::uint64_t user_value,
                     const char*) {
  if (count_ == capacity_) grow();
  order_[count_] = count_;  // polled last until it fires
  entries_[count_++] = entry_t{waitable, flags, 0, user_value};
}

bool wait_set_t::remove(waitable_t* waitable) {
  for (std::uint32_t i = 0; i < count_; ++i) {
    if (entries_[i].waitable != waitable) continue;
    for (std::uint32_t j = i + 1; j < count_; ++j) entries_[j - 1] = entries_[j];
    // The entries behind it moved down by one: so do their indices.
    std::uint32_t kept = 0;
    // Compacts order_ in place; kept never passes p, so no unread slot is overwritten. With order
    // {2, 0, 1}, removing entry 0 gives {1, 0}.
    for (std::uint32_t p = 0; p < count_; ++p) {
      const std::uint32_t index = order_[p];
      if (index != i) order_[kept++] = index > i ? index - 1 : index;
    }
    --count_;
    return true;
  }
  return false;
}

bool wait_set_t::modify(waitable_t* waitable, std::uint32_t flags, std::uint32_t mode) {
  for (std::uint32_t i = 0; i < count_; ++i) {
    entry_t& entry = entries_[i];
    if (entry.waitable != waitable) continue;
    if (mode == modify_and) {
      entry.requested &= flags;
    } else if (mode == modify_or) {
      entry.requested |= flags;
    } else {
      entry.requested = flags;
    }
    return true;
  }
  return false;
}

std::int32_t wait_set_t::wait(std::uint32_t milliseconds) {
  // Cleared before polling, so after a time-out or an error no entry of an earlier wait still
  // looks fired.
  for (std::uint32_t i = 0; i < count_; ++i) entries_[i].fired = 0;
  for (std::uint32_t i = 0; i < count_; ++i) {
    const entry_t& entry = entries_[order_[i]];
    short events = 0;
    if (entry.requested & readable) events |= POLLIN;
    if (entry.requested & writable) events |= POLLOUT;
    if (entry.requested & error_condition) events |= POLLPRI;
    // Asked for on every wait, so a waitable may change its descriptor between waits.
    polls_[i].fd = entry.waitable->fd(worker_index_);
    polls_[i].events = events;
    polls_[i].revents = 0;
  }
  // At the end, so fired_valid is false until fired_begin is called.
  position_ = count_;

  // Kept in nanoseconds and rounded up to whole milliseconds: a wait resumed
  // after a signal handler must not end before its full time.
  const std::uint64_t deadline =
      milliseconds == 0 ? 0 : monotonic_ns() + std::uint64_t{milliseconds} * 1000000u;
  int rc;
  for (;;) {
    int timeout = -1;
    if (milliseconds != 0) {
      std::uint64_t now = monotonic_ns();
      // Rounds up: 1000001 ns left gives 2 ms, and 1 ns gives 1 ms rather than a zero timeout.
      std::uint64_t left = now >= deadline ? 0 : (deadline - now + 999999u) / 1000000u;
      timeout = left > INT_MAX ? INT_MAX : static_cast<int>(left);
    }
    rc = ::poll(polls_.get(), count_, timeout);
    if (rc >= 0 || errno != EINTR) break;
    // A signal handler ran: wait on for the rest of the time.
  }
  if (rc < 0) {
    logger_.error("poll failed (%d).", errno);
    return wait_error;
  }
  if (rc == 0) return wait_timed_out;

  // A separate pass ahead of the next one, so an invalid descriptor is reported before any reset
  // has consumed a signal that the caller would then never hear of.
  for (std::uint32_t i = 0; i < count_; ++i) {
    short revents = polls_[i].revents;
    if (revents & POLLNVAL) {
      // A closed descriptor in the set: the waiter's state is broken.
      logger_.error("Wait set holds an invalid descriptor %d.", polls_[i].fd);
      for (std::uint32_t j = 0; j < count_; ++j) entries_[j].fired = 0;
      return wait_error;
    }
  }
  // The results all come from the one poll above, so two entries for the same waitable both fire
  // even though the first one's reset takes the signal.
  for (std::uint32_t i = 0; i < count_; ++i) {
    entry_t& entry = entries_[order_[i]];
    short revents = polls_[i].revents;
    if ((entry.requested & readable) && (revents & read_ready)) {
      // Takes the signal, so the next wait does not wake for it again. Writability has nothing to
      // take and causes no reset.
      entry.waitable->reset(worker_index_);
      entry.fired |= readable;
    }
    if ((entry.requested & writable) && (revents & write_ready)) entry.fired |= writable;
    if ((entry.requested & error_condition) && (revents & error_ready)) {
      entry.fired |= error_condition;
    }
  }
  put_fired_first();
  return wait_signalled;
}

// A stable split of order_. With order {2, 0, 1} and entries 1 and 2 fired, the first loop writes
// {2, 1}, the second appends 0, and the result is {2, 1, 0}.
void wait_set_t::put_fired_first() {
  std::uint32_t next = 0;
  for (std::uint32_t i = 0; i < count_; ++i)
    if (entries_[order_[i]].fired != 0) reordered_[next++] = order_[i];
  if (next == 0) return;
  for (std::uint32_t i = 0; i < count_; ++i)
    if (entries_[order_[i]].fired == 0) reordered_[next++] = order_[i];
  // The old array becomes the scratch room for the next reordering, so nothing is allocated.
  order_.swap(reordered_);
}

void wait_set_t::skip_unfired() {
  while (position_ < count_ && entries_[position_].fired == 0) ++position_;
}

void wait_set_t::fired_begin() {
  position_ = 0;
  skip_unfired();
}

// The check keeps position_ from passing count_, so calling this at the end is harmless.
void wait_set_t::fired_next() {
  if (position_ < count_) ++position_;
  skip_unfired();
}

std::uint32_t wait_set_t::fired_flags() const {
  return position_ < count_ ? entries_[position_].fired : 0;
}

std::uint64_t wait_set_t::fired_user_value() const {
  return position_ < count_ ? entries_[position_].user_value : 0;
}

std::uint64_t wait_set_t::polled_user_value(std::uint32_t position) const {
  return position < count_ ? entries_[order_[position]].user_value : 0;
}

}  // namespace base
