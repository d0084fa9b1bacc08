/*
 * Opens or creates a file-backed segment, checks and maps it, and copies bytes through its
 * descriptor. The open method alternates between opening and exclusive creation until it holds a
 * file, sizes what it made or waits for the size of what it found, and maps last. Another user's
 * directory is held in dir_fd_ during that work, and open_file and remove_file go through it when
 * it is set. A failed open ends in fail_open, which takes back what was done so far.
 */
#include "base/process/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/object_home.h"

namespace base {

namespace {

const char* logger_name() { return "shm"; }

// An opener that finds a segment between its creation and its sizing waits
// this long for the creator.
constexpr int size_wait_steps = 200;
// With 200 steps an opener sleeps about 0.2 s in all before it gives up on a file that still has 0
// bytes.
constexpr useconds_t size_wait_step_us = 1000;

// An existing segment: a plain file with one name, its owner's (or this
// user's, when root handed it over, or root's), and open to writes of
// nobody else but as the caller asked.
const char* unusable_because(const struct stat& st, std::uint32_t home_uid,
                             std::uint32_t permissions) {
  if (!S_ISREG(st.st_mode)) return "is no plain file";
  // Zero links are refused too: the name was removed between the open and the fstat, so no other
  // process could find this file by that name.
  if (st.st_nlink != 1) return "has more than one name";
  const uid_t self = ::geteuid();
  if (st.st_uid != home_uid && st.st_uid != self && st.st_uid != 0)
    return "belongs to another user";
  // Only the write bits of group and others count. With permissions 0600 a file of mode 0620
  // leaves 0020 and is refused, while 0644 leaves 0 and passes; with permissions 0666 nothing is
  // left to object to.
  if ((st.st_mode & 0022 & ~static_cast<mode_t>(permissions)) != 0) {
    return "is writable by other users";
  }
  return nullptr;
}

}  // namespace

// A negative home_uid_ means that no home was set. The effective user is then asked for at each
// call, not remembered.
std::uint32_t shared_memory_t::home_uid() const {
  return home_uid_ >= 0 ? static_cast<std::uint32_t>(home_uid_)
                        : static_cast<std::uint32_t>(::geteuid());
}

int shared_memory_t::open_file(int flags, unsigned mode) {
  // Non-blocking: a FIFO planted under the name must not hold the opener.
  flags |= O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  // Relative to the held directory the path is not walked again, so a parent directory renamed or
  // replaced meanwhile cannot lead the lookup elsewhere.
  if (dir_fd_ >= 0)
    return ::openat(dir_fd_, system_name_.c_str(), flags, static_cast<mode_t>(mode));
  return ::open(path_.c_str(), flags, static_cast<mode_t>(mode));
}

void shared_memory_t::remove_file() {
  if (dir_fd_ >= 0) {
    ::unlinkat(dir_fd_, system_name_.c_str(), 0);
  } else {
    ::unlink(path_.c_str());
  }
}

bool shared_memory_t::foreign_home() const {
  return home_uid() != static_cast<std::uint32_t>(::geteuid());
}

// Since dir_fd_ is set only for a foreign home, this is root working among another user's objects.
// A user other than root in a foreign home creates the file the ordinary way, as its own.
bool shared_memory_t::handing_over() const { return dir_fd_ >= 0 && ::geteuid() == 0; }

int shared_memory_t::create_handed(unsigned mode, std::uint32_t size) {
  // Sized and the user's before it has its name: the user's processes never
  // find it as root's.
  return platform::make_handed_entry(
      dir_fd_, system_name_.c_str(), home_uid(), false, [&](int dir, const char* temp) {
        const int fd = ::openat(dir, temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                static_cast<mode_t>(mode));
        // The fchmod is needed because openat cuts the mode by the file-creation mask. If either
        // step fails, the temporary name is removed again, so no half-made file stays in the
        // directory.
        if (fd >= 0 && (::fchmod(fd, static_cast<mode_t>(mode)) != 0 ||
                        ::ftruncate(fd, static_cast<off_t>(size)) != 0)) {
          ::close(fd);
          ::unlinkat(dir, temp, 0);
          return -1;
        }
        return fd;
      });
}

void shared_memory_t::close_home() {
  if (dir_fd_ >= 0) ::close(dir_fd_);
  dir_fd_ = -1;
}

shared_memory_t::shared_memory_t() : logger_(logger_name) {}

shared_memory_t::~shared_memory_t() { close(); }

// Returns false so that a caller can return its result directly. The name goes only if this object
// created it, so passing true for a segment that was merely found leaves it in place. The
// directory is closed last because remove_file still needs dir_fd_.
bool shared_memory_t::fail_open(bool remove_created) {
  if (fd_ != -1) ::close(fd_);
  fd_ = -1;
  if (remove_created && created_) remove_file();
  created_ = false;
  close_home();
  return false;
}

bool shared_memory_t::open(const system_object_name_t& name, std::int32_t mode, std::uint32_t size,
                           std::uint32_t permissions) {
  close();
  name_ = name;
  system_name_ = name.system_name();
  if (mode != mode_open_or_create && mode != mode_create && mode != mode_open_existing) {
    logger_.explode("unknown open mode %d for segment %s", mode, system_name_.c_str());
  }
  if (mode != mode_open_existing && size == 0) {
    logger_.explode("segment %s opened for creation with size 0", system_name_.c_str());
  }
  const char* sys = system_name_.c_str();
  const mode_t bits = static_cast<mode_t>(permissions & 0777);
  const platform::object_home_t home = platform::object_home(home_uid());
  if (home.path.empty()) {
    logger_.error("segment %s has no place: %s", sys, home.problem.c_str());
    return fail_open(false);
  }
  path_ = string_t((home.path + "/").c_str()) + system_name_;
  if (foreign_home()) {
    // Among another user's objects only through the checked directory.
    std::string problem;
    dir_fd_ = platform::open_object_home(home_uid(), problem);
    if (dir_fd_ < 0) {
      logger_.error("segment %s has no place: %s", sys, problem.c_str());
      return fail_open(false);
    }
  }

  bool existed = false;
  // Bounded: each round either opens, creates, or sees the segment vanish
  // between two calls of other processes.
  for (int attempt = 0; attempt < 8 && fd_ == -1; ++attempt) {
    // Opening comes first in mode_create too: that is how it learns that the name is taken and has
    // to be removed.
    fd_ = open_file(O_RDWR, 0);
    if (fd_ != -1) {
      existed = true;
      break;
    }
    // Only a missing name leads on to creation. A symbolic link under the name fails with ELOOP
    // because of O_NOFOLLOW and ends here, as a lack of permission does.
    if (errno != ENOENT) {
      logger_.error("cannot open segment %s: %s", sys, std::strerror(errno));
      return fail_open(false);
    }
    if (mode == mode_open_existing) return fail_open(false);
    // O_EXCL lets one of several racing creators win. The others get EEXIST and, unless they
    // insist on creating, go round again to open the winner's file.
    fd_ = handing_over() ? create_handed(bits, size) : open_file(O_RDWR | O_CREAT | O_EXCL, bits);
    if (fd_ != -1) {
      created_ = true;
      break;
    }
    if (errno == EEXIST) {
      // Another process created it in between: it is not ours to create.
      if (mode == mode_create) {
        logger_.error("segment %s was created by another process", sys);
        return fail_open(false);
      }
      continue;
    }
    if (!quiet_) logger_.error("cannot create segment %s: %s", sys, std::strerror(errno));
    return fail_open(false);
  }
  if (fd_ == -1) {
    logger_.error("segment %s keeps appearing and vanishing", sys);
    return fail_open(false);
  }

  if (existed && mode == mode_create) {
    logger_.error("segment %s exists already; its name is removed", sys);
    remove_file();
    return fail_open(false);
  }
  if (created_) {
    // Exactly the caller's bits, whatever the file-creation mask.
    if (::fchmod(fd_, bits) != 0 || ::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      logger_.error("cannot size segment %s to %u bytes: %s", sys, size, std::strerror(errno));
      return fail_open(true);
    }
  }

  struct stat st {};
  // A segment created here has its size already and leaves on the first pass. One that was found
  // may lie between its creator's open and ftruncate, so 0 bytes is not yet an error; if it stays
  // at 0, the size check further down refuses it.
  for (int step = 0;; ++step) {
    if (::fstat(fd_, &st) != 0) {
      logger_.error("cannot stat segment %s: %s", sys, std::strerror(errno));
      return fail_open(true);
    }
    if (st.st_size != 0 || step >= size_wait_steps) break;
    ::usleep(size_wait_step_us);
  }
  if (existed) {
    // The values come from the open descriptor, so the file judged is the file mapped, whatever
    // happens to its name meanwhile.
    if (const char* why = unusable_because(st, home_uid(), permissions)) {
      logger_.error("segment %s %s (user %u, mode %o); not used", path_.c_str(), why,
                    static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777));
      return fail_open(false);
    }
  }
  // The mapped size is kept in 32 bits: a file of 4294967296 bytes would be recorded as 0, so it
  // is refused rather than narrowed.
  if (st.st_size <= 0 || static_cast<std::uint64_t>(st.st_size) > UINT32_MAX) {
    logger_.error("segment %s has an unusable size of %lld bytes", sys,
                  static_cast<long long>(st.st_size));
    return fail_open(true);
  }
  void* mapping = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ | PROT_WRITE,
                         MAP_SHARED, fd_, 0);
  if (mapping == MAP_FAILED) {
    logger_.error("cannot map segment %s: %s", sys, std::strerror(errno));
    return fail_open(true);
  }
  mapping_ = mapping;
  mapped_size_ = static_cast<std::uint32_t>(st.st_size);
  close_home();
  return true;
}

bool shared_memory_t::open_read_only(const system_object_name_t& name) {
  close();
  name_ = name;
  system_name_ = name.system_name();
  path_ = object_file_path(name, home_uid());
  // With dir_fd_ at -1 after close, open_file goes by this path. A missing segment fails without
  // an error line, and one still at 0 bytes is refused at once instead of being waited for.
  if (path_.empty()) return fail_open(false);
  fd_ = open_file(O_RDONLY, 0);
  if (fd_ == -1) return fail_open(false);
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || st.st_size <= 0 ||
      static_cast<std::uint64_t>(st.st_size) > UINT32_MAX) {
    logger_.error("segment %s cannot be read", system_name_.c_str());
    return fail_open(false);
  }
  // With owner_only, write permission for group or others is enough to refuse, even if the segment
  // was created with 0666 on purpose.
  if (const char* why = unusable_because(st, home_uid(), owner_only)) {
    logger_.error("segment %s %s (user %u, mode %o); not used", path_.c_str(), why,
                  static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777));
    return fail_open(false);
  }
  void* mapping =
      ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd_, 0);
  if (mapping == MAP_FAILED) {
    logger_.error("cannot map segment %s: %s", system_name_.c_str(), std::strerror(errno));
    return fail_open(false);
  }
  mapping_ = mapping;
  mapped_size_ = static_cast<std::uint32_t>(st.st_size);
  return true;
}

bool shared_memory_t::set_mode(std::uint32_t permissions) {
  if (fd_ == -1 || ::fchmod(fd_, static_cast<mode_t>(permissions & 0777)) != 0) {
    logger_.error("segment %s keeps its mode: %s", system_name_.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

std::int64_t shared_memory_t::owner_uid() const {
  struct stat st {};
  if (fd_ == -1 || ::fstat(fd_, &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_uid);
}

namespace {

// pread or pwrite until all `n` bytes moved; false when the file ends first.
template <typename move_t>
bool move_all(std::uint32_t offset, std::uint32_t n, move_t move) {
  // The callback gets the bytes already moved and the matching file position: with offset 100, n
  // 50 and a first transfer of 20, the second call gets 20 and 120. A result of 0 has to end the
  // loop, which would otherwise never finish.
  std::uint32_t done = 0;
  while (done < n) {
    const ssize_t moved = move(done, offset + done);
    if (moved < 0 && errno == EINTR) continue;
    if (moved <= 0) return false;
    done += static_cast<std::uint32_t>(moved);
  }
  return true;
}

}  // namespace

bool shared_memory_t::read_at(std::uint32_t offset, void* out, std::uint32_t n) const {
  // The subtraction cannot wrap, because offset is known to be within the mapped size by then.
  // With 300 bytes mapped and offset 200, n may be at most 100; adding offset to a huge n could
  // wrap round to a small sum and pass.
  if (fd_ < 0 || offset > mapped_size_ || n > mapped_size_ - offset) return false;
  return move_all(offset, n, [&](std::uint32_t done, std::uint32_t at) {
    return ::pread(fd_, static_cast<char*>(out) + done, n - done, at);
  });
}

bool shared_memory_t::write_at(std::uint32_t offset, const void* in, std::uint32_t n) {
  if (fd_ < 0 || offset > mapped_size_ || n > mapped_size_ - offset) return false;
  return move_all(offset, n, [&](std::uint32_t done, std::uint32_t at) {
    return ::pwrite(fd_, static_cast<const char*>(in) + done, n - done, at);
  });
}

bool shared_memory_t::give_to(std::uint32_t uid) {
  // A group of -1 tells fchown to leave the group as it is.
  if (fd_ == -1 || ::fchown(fd_, static_cast<uid_t>(uid), static_cast<gid_t>(-1)) != 0) {
    logger_.error("segment %s not handed to user %u: %s", system_name_.c_str(), uid,
                  std::strerror(errno));
    return false;
  }
  return true;
}

// May be called in any state, since each resource is tested before it is released. The home user
// and the quiet flag are kept for the next open.
void shared_memory_t::close() {
  if (mapping_ != nullptr) {
    // The size of our own mapping: the segment may have been resized since.
    if (::munmap(mapping_, mapped_size_) != 0) {
      logger_.warning("cannot unmap segment %s: %s", system_name_.c_str(), std::strerror(errno));
    }
    mapping_ = nullptr;
  }
  if (fd_ != -1) {
    ::close(fd_);
    fd_ = -1;
  }
  close_home();
  mapped_size_ = 0;
  created_ = false;
  name_ = system_object_name_t();
}

bool shared_memory_t::unlink(const system_object_name_t& name, std::uint32_t home_uid) {
  // Another user's objects are reached through the opened directory, as in open; this user's own
  // go by path.
  if (home_uid != static_cast<std::uint32_t>(::geteuid())) {
    std::string problem;
    const int dir = platform::open_object_home(home_uid, problem);
    if (dir < 0) return false;
    const bool removed = ::unlinkat(dir, name.system_name().c_str(), 0) == 0;
    ::close(dir);
    return removed;
  }
  const string_t path = object_file_path(name, home_uid);
  return !path.empty() && ::unlink(path.c_str()) == 0;
}

bool shared_memory_t::unlink(const system_object_name_t& name) {
  return unlink(name, static_cast<std::uint32_t>(::geteuid()));
}

}  // namespace base
