#pragma once
// Waits until one of a set of waitables fires. A wait set belongs to one
// thread and takes no lock; it carries the worker index under which it asks
// each waitable for its descriptor. The entries that fired last are polled
// first: once one descriptor is ready the kernel queues the waiter on no
// further one, so a busy socket found first spares it queueing on (and
// unhooking from) the rest.

#include <poll.h>

#include <cstdint>
#include <memory>

#include "base/logging/logger.h"
#include "base/sync/waitable.h"

namespace base {

class wait_set_t {
 public:
  // Requested and fired flags.
  enum flags_t : std::uint32_t {
    readable = 1,
    writable = 2,
    error_condition = 4,
  };
  // Modes of modify.
  enum modify_mode_t : std::uint32_t { modify_and = 0, modify_or = 1, modify_set = 2 };

  explicit wait_set_t(std::uint32_t worker_index = 0);
  ~wait_set_t();
  wait_set_t(const wait_set_t&) = delete;
  wait_set_t& operator=(const wait_set_t&) = delete;

  // The waitable is not owned; adding it twice gives two entries. The name
  // is for the caller's reading only.
  void add(waitable_t* waitable, std::uint32_t flags, std::uint64_t user_value,
           const char* name = nullptr);
  // The first entry of that waitable; false when there is none.
  bool remove(waitable_t* waitable);
  bool modify(waitable_t* waitable, std::uint32_t flags, std::uint32_t mode);
  // Count 0, capacity kept.
  void clear() { count_ = 0; }

  // 0 ms means no limit; gives a wait_result_t.
  std::int32_t wait(std::uint32_t milliseconds);

  // Iteration over the fired entries of the last wait, in insertion order:
  //   for (set.fired_begin(); set.fired_valid(); set.fired_next()) ...
  void fired_begin();
  void fired_next();
  bool fired_valid() const { return position_ < count_; }
  std::uint32_t fired_flags() const;
  std::uint64_t fired_user_value() const;

  // The user value of the entry the next wait polls at `position` (0 for a
  // position past the count): the entries that fired in the last wait come
  // first, in their former poll order, then the others.
  std::uint64_t polled_user_value(std::uint32_t position) const;

  std::uint32_t count() const { return count_; }
  std::uint32_t capacity() const { return capacity_; }
  std::uint32_t worker_index() const { return worker_index_; }

 private:
  struct entry_t {
    waitable_t* waitable;
    std::uint32_t requested;
    std::uint32_t fired;
    std::uint64_t user_value;
  };
  void grow();
  void skip_unfired();
  void put_fired_first();

  logger_t logger_;
  std::unique_ptr<entry_t[]> entries_;
  // One poll record per entry, kept beside the entries so that a wait
  // allocates nothing.
  std::unique_ptr<pollfd[]> polls_;
  // Poll position -> entry index, and the room its reordering writes to.
  std::unique_ptr<std::uint32_t[]> order_;
  std::unique_ptr<std::uint32_t[]> reordered_;
  std::uint32_t count_ = 0;
  std::uint32_t capacity_ = 5;
  std::uint32_t worker_index_;
  std::uint32_t position_ = 0;
};

}  // namespace base
