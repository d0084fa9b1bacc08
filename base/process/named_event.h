#pragma once
// An event shared by the processes that open the same name, made of FIFOs
// in the object directory of the user that makes it (platform/object_home.h):
// a signal is one byte "*" written into a FIFO, a wake-up consumes one byte,
// so n signals wake n waits (up to a FIFO's capacity). Every opener holds
// both ends of each FIFO, non-blocking.
//
// FIFO i of the name tq/backend_started is tq_backend_started_subevt_i there.
// The FIFOs are made with the caller's permission bits (owner-only unless
// asked otherwise) and never removed; an existing one is used only when it
// is a FIFO with one name, owned by the event's maker, this process's user
// or root, and writable by nobody else beyond the caller's bits. Another
// user's FIFOs are opened through a checked descriptor of its directory.

#include <cstdint>
#include <memory>
#include <mutex>

#include "base/containers/list.h"
#include "base/logging/logger.h"
#include "base/process/named_object.h"
#include "base/strings/string.h"
#include "base/sync/waitable.h"

namespace base {

class named_event_t : public waitable_t {
 public:
  static constexpr std::uint32_t owner_only = 0600;

  named_event_t();
  ~named_event_t() override;
  named_event_t(const named_event_t&) = delete;
  named_event_t& operator=(const named_event_t&) = delete;

  // Opens FIFO 0. False when the name cannot form a file name, or the
  // FIFO cannot be opened safely.
  bool open(const system_object_name_t& name, std::uint32_t permissions = owner_only);
  // The same for the event of another user, the peer that made it (as the
  // kernel says): looked for among that user's objects, and never made.
  bool open_shared(const system_object_name_t& name, std::uint32_t permissions,
                   std::uint32_t peer_uid);
  // Wakes one wait. A full FIFO passes the signal to the next; when all are
  // full the signal is dropped (they already hold pending ones).
  void signal();
  // Closes the descriptors; the FIFO files stay.
  void close();
  // Hands the FIFOs made so far to another user (root only),
  // as shared_memory_t::give_to.
  bool give_to(std::uint32_t uid);

  // Waits on FIFO 0; only for an event with one FIFO.
  std::int32_t wait() override { return wait_for(0); }
  std::int32_t wait_for(std::uint32_t milliseconds) override;
  bool is_open() override { return fifo_count_ != 0; }
  std::int32_t primary_fd() override;
  void reset(std::uint32_t worker_index) override;
  // Adds FIFOs up to `count`; never removes any.
  void set_worker_count(std::uint32_t count) override;
  std::int32_t fd(std::uint32_t worker_index) override;

  const system_object_name_t& name() const { return name_; }
  // The file of FIFO `index` for the event's name.
  string_t fifo_path(std::uint32_t index) const;
  // Among this user's objects, or `home_uid`'s; empty when that user has no
  // usable object directory.
  static string_t fifo_path(const system_object_name_t& name, std::uint32_t index);
  static string_t fifo_path(const system_object_name_t& name, std::uint32_t index,
                            std::uint32_t home_uid);
  // Removes the FIFOs (up to `fifo_limit`) and the lock of an event name
  // whose users are done with it; open handles keep working.
  static void remove(const system_object_name_t& name, std::uint32_t fifo_limit = 64);
  static void remove_among(const system_object_name_t& name, std::uint32_t home_uid,
                           std::uint32_t fifo_limit = 64);

 private:
  struct fifo_t;

  bool open(const system_object_name_t& name, std::uint32_t permissions, std::int64_t peer_uid);

  // Makes and opens FIFO `index`; null (after a log line) when it cannot.
  std::unique_ptr<fifo_t> make_fifo(std::uint32_t index);
  fifo_t& fifo_at(std::uint32_t index);

  logger_t logger_;
  bool opened_ = false;
  std::mutex lock_;
  data::list_t<std::unique_ptr<fifo_t>> fifos_;
  std::uint32_t fifo_count_ = 0;
  system_object_name_t name_;
  std::uint32_t permissions_ = owner_only;
  // Whose objects the FIFOs are.
  std::uint32_t home_uid_ = 0;
};

}  // namespace base
