/*
 * Moves records from senders to one receiver through a shared data segment, each as a 4-byte
 * length and its bytes. read() and write() follow one pattern under the lock: copy the control
 * block with load(), switch to a newer generation with follow(), check the copy with validate(),
 * touch the segment, then store() the copy. The receiver's create() has to come before a sender's
 * open(). Growing and shrinking both go through replace_segment(), and the other sides then
 * follow. Damage found on the way ends in broken(), which closes this side and throws.
 */
#include "rpc/ipc/mailbox.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/object_home.h"
#include "rpc/core/except.h"
#include "rpc/ipc/names.h"

namespace quiver {

// broken() calls close() while read() or write() still holds a guard, so a second guard is taken
// on the same lock: the code relies on the lock nesting.
class rpc_mailbox_t::guard_t : public base::process_lock_guard_t {
 public:
  using process_lock_guard_t::process_lock_guard_t;
};

rpc_mailbox_t::rpc_mailbox_t(std::uint32_t flags, const rpc_address_t& receiver,
                             std::uint32_t ipc_scope, std::uint32_t home_uid)
    : logger_("rpc_mailbox"),
      mutex_name_(ipc_address_name("qipcmtx", receiver)),
      control_name_(ipc_address_name("qipcctrl", receiver)),
      queue_name_(ipc_address_name("qipcq", receiver)),
      ipc_scope_(ipc_scope),
      home_uid_(home_uid) {
  logger_.set_verbose((flags & 0x80) != 0);
  control_.set_quiet();
  control_.set_home(home_uid_);
  mutex_.set_home(home_uid_);
  if (!mutex_.open(ipc_object_name(ipc_scope_, mutex_name_))) {
    logger_.error("cannot open mailbox mutex %s", mutex_name_.c_str());
    throw except_t(rc::resource_error);
  }
}

rpc_mailbox_t::rpc_mailbox_t(std::uint32_t flags, const rpc_address_t& receiver,
                             std::uint32_t ipc_scope)
    : rpc_mailbox_t(flags, receiver, ipc_scope, static_cast<std::uint32_t>(::geteuid())) {}

// Closes without discarding, so a sender that merely goes out of scope still backs up carried
// records. An exception leaving a destructor would end the process.
rpc_mailbox_t::~rpc_mailbox_t() {
  try {
    close(false);
  } catch (const except_t&) {
  }
}

base::string_t rpc_mailbox_t::segment_name(std::uint32_t generation) const {
  return base::string_t::format("%s_%u", queue_name_.c_str(), generation);
}

base::string_t rpc_mailbox_t::backup_path(std::uint32_t generation) const {
  const base::string_t dir = ipc_private_directory(ipc_scope_);
  if (dir.empty()) return dir;
  return base::string_t::format("%s/bac_%s", dir.c_str(), segment_name(generation).c_str());
}

// Returns a descriptor that the caller must close, or -1. With `remove` the result is -1 whatever
// happened, and a file that is not there goes unreported.
int rpc_mailbox_t::backup_file(std::uint32_t generation, int flags, bool remove) {
  // Through the directory's descriptor: the mailbox's user may be another.
  std::string problem;
  const base::string_t dir_name =
      base::string_t::format("%s_qipc", ipc_namespace(ipc_scope_).c_str());
  const int dir = platform::open_private_object_directory(home_uid_, dir_name.c_str(), problem);
  if (dir < 0) {
    logger_.error("no private directory for backup files: %s", problem.c_str());
    return -1;
  }
  const base::string_t file = base::string_t::format("bac_%s", segment_name(generation).c_str());
  int fd = -1;
  if (remove) {
    ::unlinkat(dir, file.c_str(), 0);
  } else if ((flags & O_CREAT) != 0 && home_uid_ != static_cast<std::uint32_t>(::geteuid())) {
    // The user's before it has its name: never a file of root's under it.
    fd = platform::make_handed_entry(
        dir, file.c_str(), home_uid_, false, [&](int at, const char* temp) {
          return ::openat(at, temp, flags | O_NOFOLLOW | O_CLOEXEC, 0600);
        });
  } else {
    fd = ::openat(dir, file.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  ::close(dir);
  return fd;
}

bool rpc_mailbox_t::fetch(mailbox_control_t& c) const {
  return control_.is_open() && control_.read_at(0, &c, sizeof c);
}

mailbox_control_t rpc_mailbox_t::load() {
  mailbox_control_t copy{};
  if (!fetch(copy)) broken("the control block was cut short");
  return copy;
}

void rpc_mailbox_t::store(const mailbox_control_t& c) {
  if (!control_.write_at(0, &c, sizeof c)) broken("the control block cannot be written");
}

void rpc_mailbox_t::get(std::uint32_t offset, void* out, std::uint32_t n) {
  if (!segment_ || !segment_->read_at(offset, out, n)) broken("the data segment was cut short");
}

void rpc_mailbox_t::put(std::uint32_t offset, const void* in, std::uint32_t n) {
  if (!segment_ || !segment_->write_at(offset, in, n)) broken("the data segment cannot be written");
}

mailbox_control_t rpc_mailbox_t::control() {
  guard_t guard(mutex_);
  mailbox_control_t copy{};
  fetch(copy);
  return copy;
}

// Discards on closing, so no backup is made from state already found bad. It does not return, so
// code after a check can rely on what was checked.
void rpc_mailbox_t::broken(const char* what) {
  logger_.error("mailbox %s: %s; closing it", queue_name_.c_str(), what);
  close(true);
  throw except_t(rc::rpc_mailbox_error);
}

// Keeps read_offset <= write_offset <= size <= segment size. Later subtractions depend on it: with
// read 13 and write 12 the unread count would wrap to 4294967295.
void rpc_mailbox_t::validate(const mailbox_control_t& c) {
  if (!segment_ || !segment_->is_open()) broken("no data segment");
  if (c.read_offset > c.write_offset || c.write_offset > c.size || c.size > segment_->size()) {
    broken("offsets outside the data segment");
  }
}

std::unique_ptr<base::shared_memory_t> rpc_mailbox_t::open_segment(std::uint32_t generation,
                                                                   std::uint32_t size, bool fresh) {
  auto segment = std::make_unique<base::shared_memory_t>();
  segment->set_quiet();
  segment->set_home(home_uid_);
  const base::system_object_name_t name = ipc_object_name(ipc_scope_, segment_name(generation));
  bool opened;
  if (fresh) {
    // A generation's name is new: whatever is left under it is stale.
    base::shared_memory_t::unlink(name, home_uid_);
    opened = segment->create(name, size) && segment->size() >= size;
  } else {
    // Only the receiver or a growing sender makes a generation, at the size
    // it then states; anything else under the name is not ours to use.
    opened = segment->open_existing(name) && segment->size() == size;
  }
  if (!opened) {
    logger_.error("cannot open data segment %s of %u bytes", segment_name(generation).c_str(),
                  size);
    return nullptr;
  }
  // A fresh segment is made exclusively, so its bytes are zero already.
  return segment;
}

// The lock is held until both the control block and its segment exist, so a sender waiting in
// open() does not meet a half-made mailbox.
void rpc_mailbox_t::create() {
  if (open_) return;
  guard_t guard(mutex_);
  const base::system_object_name_t name = ipc_object_name(ipc_scope_, control_name_);
  if (!control_.open_or_create(name, sizeof(mailbox_control_t)) ||
      control_.size() < sizeof(mailbox_control_t)) {
    logger_.error("cannot open control block %s", control_name_.c_str());
    control_.close();
    throw except_t(rc::rpc_mailbox_error);
  }
  mailbox_control_t c{};
  c.size = initial_size;
  store(c);
  generation_seen_ = 0;
  size_seen_ = initial_size;
  segment_ = open_segment(0, initial_size, true);
  if (!segment_) {
    control_.close();
    throw except_t(rc::rpc_mailbox_error);
  }
  open_ = true;
  owner_ = true;
}

void rpc_mailbox_t::open() {
  if (open_) return;
  guard_t guard(mutex_);
  const base::system_object_name_t name = ipc_object_name(ipc_scope_, control_name_);
  // Only a receiver makes a mailbox; a missing one means nobody listens.
  mailbox_control_t c{};
  // A size of 0 is the mark close() leaves when the receiver goes, so it counts as no mailbox,
  // like a missing or short control block.
  if (!control_.open_existing(name) || control_.size() < sizeof(mailbox_control_t) || !fetch(c) ||
      c.size == 0) {
    control_.close();
    throw except_t(rc::rpc_e_disconnected);
  }
  generation_seen_ = c.generation;
  size_seen_ = c.size;
  segment_ = open_segment(generation_seen_, size_seen_, false);
  if (!segment_) {
    control_.close();
    throw except_t(rc::rpc_mailbox_error);
  }
  // Set before validate(), because broken() cleans up through close(), which does nothing while
  // open_ is false.
  open_ = true;
  validate(c);
  if (restore(c)) store(c);
}

bool rpc_mailbox_t::follow(mailbox_control_t& c) {
  if (c.generation == generation_seen_) return false;
  // A generation of size 0 has no segment to map; the name of one that
  // cannot be mapped at its size leaves nothing to read from either.
  if (c.size == 0) broken("a new generation of size 0");
  // A second side is taking over the new generation, so its maker need not back the records up on
  // closing. The caller stores this change.
  c.carried = 0;
  logger_.verbose("mailbox %s %s from %u to %u bytes", queue_name_.c_str(),
                  c.size > size_seen_ ? "increased" : "decreased", size_seen_, c.size);
  segment_.reset();
  segment_ = open_segment(c.generation, c.size, false);
  if (!segment_) broken("the new generation cannot be mapped at its size");
  generation_seen_ = c.generation;
  size_seen_ = c.size;
  validate(c);
  restore(c);
  return true;
}

// Moves the unread bytes to the front of a new segment, one generation on. With read 6000, write
// 15000 and a new size of 17000, 9000 bytes move to offset 0 and the copy ends with read 0 and
// write 9000. `pending` must be write_offset minus read_offset and fit in `new_size`. The other
// sides learn of the change only when the caller stores the copy.
void rpc_mailbox_t::replace_segment(mailbox_control_t& c, std::uint32_t new_size,
                                    std::uint32_t pending, bool carried) {
  const std::uint32_t old_generation = c.generation;
  std::unique_ptr<base::shared_memory_t> fresh = open_segment(old_generation + 1, new_size, true);
  if (!fresh) broken("a new generation cannot be made");
  if (pending) {
    std::vector<std::uint8_t> carried_bytes(pending);
    get(c.read_offset, carried_bytes.data(), pending);
    if (!fresh->write_at(0, carried_bytes.data(), pending)) broken("a new generation is short");
  }
  c.generation = old_generation + 1;
  c.size = new_size;
  if (carried) c.carried = pending != 0 ? 1 : 0;
  // Has to come before read_offset is cleared, since it needs the old value.
  c.write_offset -= c.read_offset;
  c.read_offset = 0;
  // Marks the generation as already mapped here; otherwise the next follow() would take it for
  // another side's and map it again.
  generation_seen_ = c.generation;
  size_seen_ = new_size;
  segment_ = std::move(fresh);
  // Nobody opens an old generation by name again; those that mapped it keep it.
  base::shared_memory_t::unlink(ipc_object_name(ipc_scope_, segment_name(old_generation)),
                                home_uid_);
}

void rpc_mailbox_t::write(const base::auto_blob_t& bytes) {
  guard_t guard(mutex_);
  if (!open_) throw except_t(rc::rpc_e_disconnected);
  // One copy of the control block, checked and then used: another process
  // may change the shared one at any time.
  mailbox_control_t c = load();
  follow(c);
  validate(c);
  const std::uint32_t n = bytes.size();
  if (n > max_record) {
    logger_.error("record of %u bytes is too large for mailbox %s", n, queue_name_.c_str());
    throw except_t(rc::rpc_mailbox_error);
  }
  // Summed in 64 bits so that a high offset cannot wrap. With 15004 bytes written and a 2000-byte
  // record, end is 17008, so a 16000-byte segment grows to 17008; an end of exactly 16000 still
  // fits.
  const std::uint64_t end = std::uint64_t{c.write_offset} + n + 4;
  if (end > c.size) {
    if (end > UINT32_MAX) broken("the data segment would pass the 32-bit range");
    logger_.verbose("mailbox %s grows from %u to %u bytes for %u", queue_name_.c_str(), c.size,
                    static_cast<std::uint32_t>(end), n + 4);
    replace_segment(c, static_cast<std::uint32_t>(end), c.write_offset - c.read_offset, true);
  }
  put(c.write_offset, &n, 4);
  c.write_offset += 4;
  if (n) put(c.write_offset, bytes.data(), n);
  c.write_offset += n;
  // Readers learn of the record from this store, so its length and bytes have to be in place
  // first.
  store(c);
}

// Runs on the receiver's reads. Following another side's generation starts a window, in which
// high_water_ tracks the largest unread count, never below 16000. After the window the segment is
// cut to that mark, or a new window starts if the mark reaches the current size. A size of 16014
// with 9 bytes unread becomes 16000.
void rpc_mailbox_t::shrink(mailbox_control_t& c, bool changed) {
  const std::uint32_t pending = c.write_offset - c.read_offset;
  if (changed) {
    if (!shrink_watch_) shrink_watch_ = std::make_unique<base::stopwatch_t>();
    shrink_watch_->restart();
    high_water_ = initial_size;
    return;
  }
  if (!shrink_watch_) return;
  high_water_ = std::max(high_water_, pending);
  if (shrink_watch_->elapsed() < shrink_interval_us) return;
  if (high_water_ >= c.size) {
    high_water_ = initial_size;
    shrink_watch_->restart();
    return;
  }
  logger_.verbose("mailbox %s shrinks from %u to %u bytes", queue_name_.c_str(), c.size,
                  high_water_);
  // The current unread count is already part of the mark, so the unread bytes fit the smaller
  // segment.
  const std::uint32_t new_size = high_water_;
  replace_segment(c, new_size, pending, false);
  if (new_size == initial_size) {
    shrink_watch_.reset();
  } else {
    high_water_ = initial_size;
    shrink_watch_->restart();
  }
}

bool rpc_mailbox_t::read(base::auto_blob_t& buffer) {
  guard_t guard(mutex_);
  if (!open_) return false;
  mailbox_control_t c = load();
  const bool changed = follow(c);
  validate(c);
  if (owner_) shrink(c, changed);
  if (c.read_offset == c.write_offset) {
    // Stored although nothing was read, because follow() or shrink() may have changed the
    // generation, size or flags.
    store(c);
    return false;
  }
  const std::uint32_t available = c.write_offset - c.read_offset;
  std::uint32_t n;
  if (available < 4) broken("a record header runs past the written bytes");
  get(c.read_offset, &n, 4);
  // With 12 unread bytes a record can hold at most 8, so a length of 9 is refused. Testing n + 4
  // instead could wrap for a huge n.
  if (n > available - 4 || n > max_record) broken("a record runs past the written bytes");
  // Fresh storage every time: an earlier message may still be referenced.
  base::auto_blob_t record = n == 0 ? base::auto_blob_t() : base::auto_blob_t(n);
  if (n) get(c.read_offset + 4, record.data(), n);
  buffer = record;
  c.read_offset += 4 + n;
  // Starting over at the front once all is read keeps the write offset from creeping towards the
  // end and forcing growth.
  if (c.read_offset == c.write_offset) {
    c.read_offset = 0;
    c.write_offset = 0;
  }
  store(c);
  return true;
}

// Called by close() with the lock held and segment_ open. It checks the offsets itself, because
// validate() would reach broken() and so enter close() a second time.
void rpc_mailbox_t::save_backup() {
  mailbox_control_t c{};
  if (!fetch(c) || c.read_offset > c.write_offset || c.write_offset > c.size ||
      c.size > segment_->size())
    return;
  const std::uint32_t pending = c.write_offset - c.read_offset;
  std::vector<std::uint8_t> records(pending);
  if (pending && !segment_->read_at(c.read_offset, records.data(), pending)) return;
  const base::string_t path = backup_path(c.generation);
  bool saved = false;
  {
    backup_file(c.generation, 0, true);
    const int fd = backup_file(c.generation, O_WRONLY | O_CREAT | O_EXCL, false);
    if (fd >= 0) {
      std::uint32_t written = 0;
      while (written < pending) {
        const ssize_t n = ::write(fd, records.data() + written, pending - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::uint32_t>(n);
      }
      saved = written == pending;
      ::close(fd);
      if (!saved) backup_file(c.generation, 0, true);
    }
  }
  if (!saved) {
    // The records stay in the segment for the next side that follows.
    logger_.error("cannot write mailbox backup %s; the records stay in shared memory",
                  path.c_str());
    return;
  }
  logger_.verbose("mailbox backup %s: %u bytes", path.c_str(), pending);
  // Reached only with a complete file. The offsets now describe its layout, and restore() compares
  // write_offset with the file's size.
  c.carried = 0;
  c.backup = 1;
  c.read_offset = 0;
  c.write_offset = pending;
  control_.write_at(0, &c, sizeof c);
}

// Copies a backup's records to the front of the segment, for open() and follow(). The flag is
// cleared before the file is looked at, and a failed restore also returns true, so once the copy
// is stored a bad backup is not tried again.
bool rpc_mailbox_t::restore(mailbox_control_t& c) {
  if (!control_.is_open() || !segment_ || !segment_->is_open() || c.backup != 1) return false;
  c.backup = 0;
  const base::string_t path = segment_name(c.generation);
  const int fd = backup_file(c.generation, O_RDONLY, false);
  struct stat st {};
  // Only the mailbox's user's regular file, and never more than the records it stands for.
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != home_uid_ ||
      static_cast<std::uint64_t>(st.st_size) != c.write_offset ||
      c.write_offset > segment_->size()) {
    if (fd >= 0) ::close(fd);
    logger_.error("cannot restore mailbox backup %s", path.c_str());
    return true;
  }
  std::vector<std::uint8_t> records(c.write_offset);
  std::uint32_t done = 0;
  while (done < c.write_offset) {
    const ssize_t n = ::read(fd, records.data() + done, c.write_offset - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::uint32_t>(n);
  }
  ::close(fd);
  if (done != c.write_offset) {
    logger_.error("mailbox backup %s is short", path.c_str());
    return true;
  }
  if (done != 0 && !segment_->write_at(0, records.data(), done)) {
    logger_.error("mailbox backup %s does not fit its segment", path.c_str());
    return true;
  }
  logger_.verbose("mailbox backup %s restored: %u bytes", path.c_str(), done);
  backup_file(c.generation, 0, true);
  c.read_offset = 0;
  return true;
}

// A second call does nothing. The receiver also marks the mailbox as gone and removes its names; a
// sender lets go of its own mappings only.
void rpc_mailbox_t::close(bool discard) {
  if (!open_) return;
  guard_t guard(mutex_);
  mailbox_control_t c{};
  const bool readable = fetch(c);
  // carried is 1 when a growth moved unread records and no other side has followed since.
  if (!discard && readable && segment_ && segment_->is_open() && c.carried == 1) save_backup();
  if (owner_ && control_.is_open()) {
    // The receiver is gone: nobody is to find this mailbox by name any more
    // (senders that have it mapped keep their mappings).
    if (readable && fetch(c)) {
      c.size = 0;
      control_.write_at(0, &c, sizeof c);
    } else {
      c.generation = generation_seen_;
    }
    base::shared_memory_t::unlink(ipc_object_name(ipc_scope_, segment_name(c.generation)),
                                  home_uid_);
    base::shared_memory_t::unlink(ipc_object_name(ipc_scope_, control_name_), home_uid_);
    base::shared_memory_t::unlink(ipc_object_name(ipc_scope_, mutex_name_), home_uid_);
  }
  segment_.reset();
  control_.close();
  open_ = false;
  owner_ = false;
  shrink_watch_.reset();
}

}  // namespace quiver
