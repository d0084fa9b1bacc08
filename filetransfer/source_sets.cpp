/*
 * Hands out ids for prepared entries and serves their files in consecutive blocks, opening each
 * file at its first read. Public calls take the mutex and the private helpers rely on it being
 * held. An id is looked up through the sets from oldest to newest, and a read that reaches the end
 * of the file removes its entry. The count of open descriptors changes only in open_entry and
 * close_fd, so descriptors must be opened and closed there.
 */
#include "filetransfer/source_sets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "base/crypto/digest.h"
#include "base/error/io_result.h"

namespace app {

namespace {
using hold_t = std::lock_guard<base::mutex_t>;
}  // namespace

// A limit of 0 becomes 1; with 0 sets allowed, add would throw out the set it had just stored.
source_sets_t::source_sets_t(std::size_t set_limit, std::size_t open_limit)
    : set_limit_(set_limit == 0 ? 1 : set_limit), open_limit_(open_limit == 0 ? 1 : open_limit) {}

source_sets_t::~source_sets_t() {
  for (auto& set : sets_) {
    for (auto& [id, entry] : set->entries) close_fd(entry);
  }
}

void source_sets_t::add(const base::string_t& base, const entry_list_t& entries,
                        std::uint32_t& next_id) {
  auto set = std::make_unique<set_t>();
  set->base = base;
  if (entries) {
    for (file_info_t& info : *entries) {
      // The counter is advanced before the mutex is taken, so callers sharing it must guard it
      // themselves. Starting at 1000, three entries get 1000 to 1002 and leave 1003. The copy
      // below is made after numbering so that it holds the id too.
      info.set_id(next_id++);
      entry_t entry;
      entry.info = info;
      set->entries.emplace(info.id, std::move(entry));
    }
  }
  // No empty set is ever stored; it would use up a place under the limit, and no read or close
  // could remove it.
  if (set->entries.empty()) return;
  hold_t hold(mutex_);
  sets_.push_back(std::move(set));
  while (sets_.size() > set_limit_) {
    for (auto& [id, entry] : sets_.front()->entries) close_fd(entry);
    sets_.pop_front();
  }
}

// On success `set` points at the owning set, otherwise at the end. Any change to the deque makes
// it stale.
source_sets_t::entry_t* source_sets_t::find(std::uint32_t id,
                                            std::deque<std::unique_ptr<set_t>>::iterator& set) {
  for (set = sets_.begin(); set != sets_.end(); ++set) {
    const auto found = (*set)->entries.find(id);
    if (found != (*set)->entries.end()) return &found->second;
  }
  return nullptr;
}

// May destroy the whole set along with the entry, so callers must copy what they need first and
// use neither afterwards.
void source_sets_t::remove(std::deque<std::unique_ptr<set_t>>::iterator set, std::uint32_t id) {
  const auto found = (*set)->entries.find(id);
  if (found == (*set)->entries.end()) return;
  close_fd(found->second);
  (*set)->entries.erase(found);
  if ((*set)->entries.empty()) sets_.erase(set);
}

void source_sets_t::close_fd(entry_t& entry) {
  if (entry.fd < 0) return;
  ::close(entry.fd);
  entry.fd = -1;
  --open_;
}

std::int32_t source_sets_t::open_entry(const set_t& set, entry_t& entry) {
  if (open_ >= open_limit_) {
    // The least recently read entry gives its descriptor up; its position
    // is kept, so a later read opens it again where it stopped.
    entry_t* oldest = nullptr;
    for (auto& held : sets_) {
      for (auto& [id, other] : held->entries) {
        if (other.fd >= 0 && (oldest == nullptr || other.last_use < oldest->last_use)) {
          oldest = &other;
        }
      }
    }
    // The entry being opened has no descriptor yet, so it cannot be the one picked here.
    if (oldest != nullptr) close_fd(*oldest);
  }
  const base::string_t path = set.base + "/" + entry.info.name;
  // Non-blocking, so a FIFO put in the file's place cannot hold the reader.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return base::io_result_from_errno(errno);
  struct stat status {};
  // The check is made on the open descriptor, not the path, so it holds for the very file that
  // will be read.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return base::io_invalid_parameter;
  }
  entry.fd = fd;
  ++open_;
  return base::io_ok;
}

source_sets_t::block_t source_sets_t::read(std::uint32_t id, std::uint32_t length,
                                           std::uint32_t flags) {
  block_t block;
  if (length > max_block) {
    block.result = base::io_invalid_parameter;
    return block;
  }
  hold_t hold(mutex_);
  std::deque<std::unique_ptr<set_t>>::iterator set;
  entry_t* entry = find(id, set);
  if (entry == nullptr) {
    block.result = base::io_invalid_handle;
    return block;
  }
  if (entry->fd < 0) {
    const std::int32_t opened = open_entry(**set, *entry);
    if (opened != base::io_ok) {
      block.result = opened;
      return block;
    }
  }
  // A counter rather than a clock, so no two reads tie when the oldest is sought.
  entry->last_use = ++uses_;
  base::auto_blob_t buffer(length);
  std::uint32_t count = 0;
  while (count < length) {
    const ssize_t got = ::pread(entry->fd, buffer.data() + count, length - count,
                                static_cast<off_t>(entry->position + count));
    if (got < 0) {
      if (errno == EINTR) continue;
      // The position has not moved yet, so a retry after an error reads the same bytes again.
      block.result = base::io_result_from_errno(errno);
      return block;
    }
    if (got == 0) break;
    count += static_cast<std::uint32_t>(got);
  }
  entry->position += count;
  // The offset is that of the block's end: a first read of 4096 bytes reports 4096.
  block.offset = entry->position;
  struct stat status {};
  // A 10-byte file read with length 10 is not a short read, but position 10 has reached the size,
  // so it ends here without a further empty block.
  const bool at_end =
      count < length || (::fstat(entry->fd, &status) == 0 &&
                         entry->position >= static_cast<std::uint64_t>(status.st_size));
  buffer.truncate(count);
  // The digest covers this block alone, and the position has advanced just as for plain data.
  block.data = (flags & digest_flag) != 0 ? base::md5(buffer.data(), count) : buffer;
  if (at_end) remove(set, id);
  return block;
}

bool source_sets_t::close(std::uint32_t id) {
  hold_t hold(mutex_);
  std::deque<std::unique_ptr<set_t>>::iterator set;
  if (find(id, set) == nullptr) return false;
  remove(set, id);
  return true;
}

bool source_sets_t::take(std::uint32_t id, file_info_t& entry, base::string_t& base) {
  hold_t hold(mutex_);
  std::deque<std::unique_ptr<set_t>>::iterator set;
  entry_t* found = find(id, set);
  if (found == nullptr) return false;
  // Both copies come before remove, which may free the set that holds them.
  entry = found->info;
  base = (*set)->base;
  remove(set, id);
  return true;
}

std::size_t source_sets_t::set_count() {
  hold_t hold(mutex_);
  return sets_.size();
}

std::size_t source_sets_t::open_count() {
  hold_t hold(mutex_);
  return open_;
}

}  // namespace app
