/*
 * Moves a link's bytes one way through one of two stores: a named shared segment under a mutex
 * both processes take, or a sealed ring whose reader works on a private copy. The named form
 * checks the shared fill before each append or take. In the sealed form, locking the reader's side
 * pulls new ring bytes into its copy, so the same walk serves both forms. Opening or adopting
 * closes what was held before, and a named open that fails partway closes again.
 */
#include "app/ipc/ipc_mailbox.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace app {
namespace {

// The process's mailbox numbers: 0, 1, 2, ... in creation order.
std::atomic<std::uint32_t> next_mailbox_number{0};

}  // namespace

void ipc_mailbox_bytes_t::init() {
  header_->closed = 0;
  header_->capacity = capacity;
  header_->fill = 0;
}

// Reads the shared header once; callers must go on with `out`, since the other process can change
// the header after the check. `out` is set even when the result is false.
bool ipc_mailbox_bytes_t::fill(std::uint32_t& out) const {
  out = header_->fill;
  return mapped_ >= byte_size && out <= capacity;
}

// A short append is no failure: with 1,048,570 bytes used, appending 10 takes 6 and returns true,
// and the caller keeps the other 4 for later.
bool ipc_mailbox_bytes_t::append(const void* bytes, std::uint32_t length, std::uint32_t& taken) {
  taken = 0;
  std::uint32_t used = 0;
  if (!fill(used)) return false;
  taken = std::min(length, capacity - used);
  if (taken != 0) std::memcpy(data_ + used, bytes, taken);
  header_->fill = used + taken;
  return true;
}

bool ipc_mailbox_bytes_t::take(void* out, std::uint32_t length, std::uint32_t& taken) {
  taken = 0;
  std::uint32_t used = 0;
  if (!fill(used)) return false;
  taken = std::min(length, used);
  if (taken != 0) std::memcpy(out, data_, taken);
  consume(taken, used);
  return true;
}

// With 100 bytes used and 30 taken, the last 70 slide to offset 0 and the fill becomes 70. The
// ranges can overlap, hence memmove. `taken` must not exceed `used`, or the new fill wraps.
void ipc_mailbox_bytes_t::consume(std::uint32_t taken, std::uint32_t used) {
  if (taken != 0 && taken < used) std::memmove(data_, data_ + taken, used - taken);
  header_->fill = used - taken;
}

ipc_mailbox_t::ipc_mailbox_t() : logger_("ipc_mailbox") {}

ipc_mailbox_t::~ipc_mailbox_t() { close(); }

// Reserves nothing: another thread that creates a mailbox first gets this number.
std::uint32_t ipc_mailbox_t::peek_next_number() { return next_mailbox_number.load(); }

bool ipc_mailbox_t::open_objects(const ipc_scope_t& scope, const base::upid_t& creator,
                                 std::uint32_t number, bool create, std::uint32_t peer_uid) {
  close();
  name_ = scope.mailbox(creator, number);
  number_ = number;
  // The objects live among the creator's user's.
  home_uid_ = create ? static_cast<std::uint32_t>(::geteuid()) : peer_uid;
  memory_.set_home(home_uid_);
  mutex_.set_home(home_uid_);
  bool ok = create ? memory_.create(name_.with_suffix("shm"), ipc_mailbox_bytes_t::byte_size)
                   : memory_.open_existing(name_.with_suffix("shm"));
  if (ok && !create) {
    // Size and owner are checked before the mutex and event are opened, so a mismatch stops here.
    const std::int64_t owner = memory_.owner_uid();
    // The requester's, or this user's when root made it for this user.
    ok = memory_.size() == ipc_mailbox_bytes_t::byte_size &&
         (owner == static_cast<std::int64_t>(peer_uid) || owner == 0 ||
          owner == static_cast<std::int64_t>(::geteuid()));
    if (!ok) logger_.error("mailbox %s is not the requester's", name_.plain_name().c_str());
  }
  ok = ok && mutex_.open(name_.with_suffix("mtx")) &&
       (create ? event_.open(name_.with_suffix("evt"))
               : event_.open_shared(name_.with_suffix("evt"), base::named_event_t::owner_only,
                                    peer_uid));
  ok = ok && (!create || give_to(peer_uid));
  if (!ok) {
    logger_.error("mailbox %s not %s", name_.plain_name().c_str(), create ? "created" : "opened");
    // Asked before close(), which would make it false. Names are removed only if this call got its
    // segment, never on the opening side.
    const bool remove = create && memory_.is_open();
    close();
    if (remove) remove_names();
    return false;
  }
  if (create) {
    // Nobody else knows the new name yet: the header is ours either way.
    const bool held = lock();
    bytes().init();
    if (held) unlock();
  }
  return true;
}

bool ipc_mailbox_t::create(const ipc_scope_t& scope, const base::upid_t& self,
                           std::uint32_t reader_uid) {
  // The number is used up even when creation fails, so no later mailbox of this process repeats it
  // until the counter wraps.
  return open_objects(scope, self, next_mailbox_number.fetch_add(1), true, reader_uid);
}

bool ipc_mailbox_t::give_to(std::uint32_t uid) {
  // Only root makes objects for another user; everybody else's stay theirs.
  if (::geteuid() != 0 || uid == 0) return true;
  return memory_.give_to(uid) && mutex_.give_to(uid) && event_.give_to(uid);
}

bool ipc_mailbox_t::open(const ipc_scope_t& scope, const base::upid_t& creator,
                         std::uint32_t number, std::uint32_t creator_uid) {
  return open_objects(scope, creator, number, false, creator_uid);
}

bool ipc_mailbox_t::create_sealed(bool reader) {
  close();
  number_ = next_mailbox_number.fetch_add(1);
  if (!sealed_.create(ipc_ring_t::byte_size)) return false;
  // The ring is set up before its descriptor can be handed to the peer.
  ipc_ring_t(sealed_.data()).init();
  return start_sealed(reader);
}

bool ipc_mailbox_t::adopt_sealed(int fd, bool reader) {
  close();
  return sealed_.adopt(fd, ipc_ring_t::byte_size) && start_sealed(reader);
}

bool ipc_mailbox_t::start_sealed(bool reader) {
  // With equal capacities, an empty copy can take in a full ring in one pull.
  static_assert(ipc_ring_t::capacity == ipc_mailbox_bytes_t::capacity);
  ring_ = ipc_ring_t(sealed_.data());
  reader_ = reader;
  ring_broken_ = false;
  if (reader) {
    copy_ = std::make_unique<std::uint8_t[]>(ipc_mailbox_bytes_t::byte_size);
    ipc_mailbox_bytes_t(copy_.get(), ipc_mailbox_bytes_t::byte_size).init();
  }
  return true;
}

// Runs from lock() on the reader's side. New bytes go behind those the walk left in the copy, so a
// partly read frame stays contiguous.
void ipc_mailbox_t::pull() {
  if (ring_broken_ || !copy_) return;
  ipc_mailbox_bytes_t copy(copy_.get(), ipc_mailbox_bytes_t::byte_size);
  std::uint32_t fill = 0;
  if (!copy.fill(fill)) return;
  // Seen before the count: what the writer put before it closed is in it.
  const bool ending = ring_.closed() || (link_socket_ && link_socket_->hung_up());
  std::uint32_t taken = 0;
  std::uint32_t held = 0;
  bool wake_writer = false;
  if (!ring_.take(copy_.get() + sizeof(ipc_mailbox_header_t) + fill,
                  ipc_mailbox_bytes_t::capacity - fill, taken, held, wake_writer)) {
    // Sticks until the mailbox is closed or started anew; bytes() then shows a header that fails
    // the fill check, which the walk reports as broken.
    ring_broken_ = true;
    return;
  }
  reinterpret_cast<ipc_mailbox_header_t*>(copy_.get())->fill = fill + taken;
  // The writer waits for room only when it found the ring full, which the
  // ring can tell even when this take began before the writer filled it.
  if (wake_writer && link_socket_) link_socket_->signal();
  // The end is passed on only once the ring is emptied. With 576 bytes of room and 1000 held, 576
  // are taken and the copy stays open; a later pull brings the rest and closes it.
  if (ending && held == taken) copy.set_closed();
}

ipc_mailbox_bytes_t ipc_mailbox_t::bytes() const {
  if (!is_sealed()) return ipc_mailbox_bytes_t(memory_.data(), memory_.size());
  // A mapped size of 0 fails the fill check, while closed() still has a real header to read.
  if (!copy_ || ring_broken_) return ipc_mailbox_bytes_t(&no_header_, 0);
  return ipc_mailbox_bytes_t(copy_.get(), ipc_mailbox_bytes_t::byte_size);
}

bool ipc_mailbox_t::append(const void* bytes, std::uint32_t length, std::uint32_t& taken) {
  if (!is_sealed()) return this->bytes().append(bytes, length, taken);
  taken = 0;
  // A sealed mailbox is one-way: its reader gets false and nothing taken.
  return !reader_ && ring_.append(bytes, length, taken);
}

bool ipc_mailbox_t::fill(std::uint32_t& out) const {
  if (!is_sealed()) return bytes().fill(out);
  if (reader_) return bytes().fill(out);
  return ring_.used(out);
}

void ipc_mailbox_t::set_closed() {
  if (!is_sealed()) {
    // On a sealed mailbox only the writer can mark the end; a reader that leaves is noticed by its
    // socket hanging up.
    bytes().set_closed();
  } else if (!reader_) {
    ring_.set_closed();
  }
}

void* ipc_mailbox_t::raw() const {
  if (is_sealed()) return sealed_.data();
  return memory_.is_open() ? memory_.data() : nullptr;
}

void ipc_mailbox_t::signal() {
  if (!is_sealed()) {
    event_.signal();
  } else if (link_socket_) {
    link_socket_->signal();
  }
}

base::waitable_t& ipc_mailbox_t::event() {
  if (is_sealed() && link_socket_) return *link_socket_;
  return event_;
}

// Leaves name_ and home_uid_ alone, so remove_names() still works afterwards. The socket is shared
// with the link's other mailbox and goes with its last holder.
void ipc_mailbox_t::close() {
  event_.close();
  mutex_.close();
  memory_.close();
  sealed_.close();
  ring_ = ipc_ring_t();
  copy_.reset();
  link_socket_.reset();
  reader_ = false;
  ring_broken_ = false;
}

void ipc_mailbox_t::remove_names() {
  if (is_sealed() || name_.name().empty()) return;
  base::shared_memory_t::unlink(name_.with_suffix("shm"), home_uid_);
  base::shared_memory_t::unlink(name_.with_suffix("mtx"), home_uid_);
  base::named_event_t::remove_among(name_.with_suffix("evt"), home_uid_);
}

}  // namespace app
