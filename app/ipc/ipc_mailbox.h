#pragma once
// One direction of a link: shared memory of a 12-byte header {closed flag,
// capacity, fill} and 1 MiB of data, native byte order. The writer appends
// behind the fill, the reader takes from the front and moves the rest
// down. The mailbox's mutex guards header and data in both processes; its
// event tells the other side that data arrived or room was freed.
//
// The header is written by the other process too, so every fill is checked
// against the compile-time capacity (never the header's own) and the
// mapping; a bad one makes the mailbox broken, and the link closes.
//
// That form needs a lock both processes take, so it is only for two
// processes of one user. Between processes of different users a mailbox is
// a ring in a sealed segment (app/ipc/ipc_ring.h) handed over the link's
// socket, which also carries the wake-ups: nothing this process locks or
// maps can be changed under it by the other user. The reader copies from
// the ring into memory of its own, which the walk then works on.

#include <cstdint>
#include <cstring>
#include <memory>

#include "app/ipc/ipc_link_socket.h"
#include "app/ipc/ipc_names.h"
#include "app/ipc/ipc_ring.h"
#include "base/logging/logger.h"
#include "base/process/named_event.h"
#include "base/process/process.h"
#include "base/process/process_mutex.h"
#include "base/process/sealed_memory.h"
#include "base/process/shared_memory.h"
#include "net/framing/frame_cutter.h"

namespace app {

struct ipc_mailbox_header_t {
  std::uint32_t closed;
  std::uint32_t capacity;
  std::uint32_t fill;
};
static_assert(sizeof(ipc_mailbox_header_t) == 12);

// The mailbox's rules over its raw bytes; the caller holds the mutex.
class ipc_mailbox_bytes_t {
 public:
  static constexpr std::uint32_t capacity = 1u << 20;
  static constexpr std::uint32_t byte_size = capacity + sizeof(ipc_mailbox_header_t);

  // `mapped` is the size of the mapping at `bytes`.
  ipc_mailbox_bytes_t(void* bytes, std::uint32_t mapped)
      : header_(static_cast<ipc_mailbox_header_t*>(bytes)),
        data_(static_cast<std::uint8_t*>(bytes) + sizeof(ipc_mailbox_header_t)),
        mapped_(mapped) {}

  void init();
  // The fill, when it fits the capacity and the mapping; none otherwise.
  bool fill(std::uint32_t& out) const;
  bool closed() const { return header_->closed != 0; }
  // Sets the byte at offset 0, as the format has it.
  void set_closed() { *reinterpret_cast<volatile std::uint8_t*>(header_) = 1; }
  // Appends what fits; false for a broken header.
  bool append(const void* bytes, std::uint32_t length, std::uint32_t& taken);
  // Takes up to `length` bytes from the front; false for a broken header.
  bool take(void* out, std::uint32_t length, std::uint32_t& taken);
  // The data in use, for a reader that walks it in place.
  const std::uint8_t* data() const { return data_; }
  // Drops `used` bytes from the front (checked by the caller).
  void consume(std::uint32_t used, std::uint32_t fill);

 private:
  ipc_mailbox_header_t* header_;
  std::uint8_t* data_;
  std::uint32_t mapped_;
};

// What one walk over a mailbox's data found.
struct ipc_mailbox_walk_t {
  bool broken = false;    // the header's fill does not fit
  bool was_full = false;  // the fill was the capacity when the walk began
  bool closed = false;    // the writer has closed the link
  tqnet::frame_cutter_t::status_t status = tqnet::frame_cutter_t::status_stopped;
};

// Cuts every complete u32-framed frame out of the mailbox (locked by the
// caller), hands each to `deliver` and drops the bytes it took; a partial
// frame or length stays in `cutter` until more arrives. `more()` is asked
// before each frame is started: false leaves the rest where it is.
template <class deliver_t, class more_t>
ipc_mailbox_walk_t walk_mailbox(ipc_mailbox_bytes_t box, tqnet::frame_cutter_t& cutter,
                                deliver_t&& deliver, more_t&& more) {
  ipc_mailbox_walk_t walk;
  std::uint32_t fill = 0;
  walk.closed = box.closed();
  if (!box.fill(fill)) {
    walk.broken = true;
    return walk;
  }
  walk.was_full = fill == ipc_mailbox_bytes_t::capacity;
  std::uint32_t offset = 0;
  walk.status = cutter.cut(
      [&](void* into, std::uint32_t n) {
        const std::uint32_t k = n < fill - offset ? n : fill - offset;
        if (k != 0) std::memcpy(into, box.data() + offset, k);
        offset += k;
        return k;
      },
      [&] { return more() ? std::uint8_t{4} : std::uint8_t{0}; }, deliver);
  box.consume(offset, fill);
  return walk;
}

template <class deliver_t>
ipc_mailbox_walk_t walk_mailbox(ipc_mailbox_bytes_t box, tqnet::frame_cutter_t& cutter,
                                deliver_t&& deliver) {
  return walk_mailbox(box, cutter, deliver, [] { return true; });
}

class ipc_mailbox_t {
 public:
  ipc_mailbox_t();
  ~ipc_mailbox_t();
  ipc_mailbox_t(const ipc_mailbox_t&) = delete;
  ipc_mailbox_t& operator=(const ipc_mailbox_t&) = delete;

  // The creator: takes the next number of this process. Made by root for a
  // reader of another user, the objects are handed to that user.
  bool create(const ipc_scope_t& scope, const base::upid_t& self, std::uint32_t reader_uid);
  // The other side: the creator's mailbox, which must belong to `creator_uid`
  // (the requester's verified uid) or root.
  bool open(const ipc_scope_t& scope, const base::upid_t& creator, std::uint32_t number,
            std::uint32_t creator_uid);
  // Between processes of different users: a new sealed ring, or the one
  // the peer handed over (`fd`, taken). `reader`: this side reads it.
  bool create_sealed(bool reader);
  bool adopt_sealed(int fd, bool reader);
  // The link's socket, shared by both mailboxes of a sealed link.
  void set_link_socket(std::shared_ptr<ipc_link_socket_t> socket) {
    link_socket_ = std::move(socket);
  }
  bool is_sealed() const { return sealed_.is_open(); }
  // The sealed segment's descriptor to hand over; -1 for a named mailbox.
  int sealed_fd() const { return sealed_.fd(); }
  void close();
  // Removes the names; both sides' mappings stay usable.
  void remove_names();

  bool is_valid() {
    if (is_sealed()) return link_socket_ != nullptr;
    return memory_.is_open() && mutex_.is_open() && event_.is_open();
  }
  // The other side may hold the lock for ever or break it: false when it
  // cannot be taken within `ms`, and the link is then broken. A sealed
  // mailbox has no lock: its reader takes in what the ring holds.
  bool lock(std::uint32_t ms = base::process_mutex_t::lock_wait_ms) {
    if (is_sealed()) {
      if (reader_) pull();
      return true;
    }
    return mutex_.try_lock_for(ms);
  }
  void unlock() {
    if (!is_sealed()) mutex_.unlock();
  }
  // A reader's bytes (of a sealed mailbox: the copy taken in, broken once
  // the ring was).
  ipc_mailbox_bytes_t bytes() const;
  // The writer's side, under the lock.
  bool append(const void* bytes, std::uint32_t length, std::uint32_t& taken);
  bool fill(std::uint32_t& out) const;
  void set_closed();
  void* raw() const;
  void signal();
  base::waitable_t& event();
  std::uint32_t number() const { return number_; }

  // The number the next mailbox this process creates gets.
  static std::uint32_t peek_next_number();

 private:
  bool open_objects(const ipc_scope_t& scope, const base::upid_t& creator, std::uint32_t number,
                    bool create, std::uint32_t peer_uid);
  bool give_to(std::uint32_t uid);
  bool start_sealed(bool reader);
  // Moves what the ring holds into the reader's copy.
  void pull();

  base::logger_t logger_;
  std::uint32_t number_ = 0;
  // Whose objects the mailbox's are: its creator's user.
  std::uint32_t home_uid_ = 0;
  base::system_object_name_t name_;
  base::process_mutex_t mutex_;
  base::named_event_t event_;
  base::shared_memory_t memory_;
  // A sealed mailbox: the ring, its segment, the reader's copy.
  base::sealed_memory_t sealed_;
  ipc_ring_t ring_;
  bool reader_ = false;
  bool ring_broken_ = false;
  std::unique_ptr<std::uint8_t[]> copy_;
  std::shared_ptr<ipc_link_socket_t> link_socket_;
  // What a writer's bytes() shows: a header that fits no mapping.
  mutable ipc_mailbox_header_t no_header_{};
};

}  // namespace app
