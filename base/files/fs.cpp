/*
 * Thin wrappers turn the results of path calls into io result codes or plain answers, and a guard
 * holds an exclusive flock for a scope. Locking goes through one helper that waits again after a
 * signal. The guard records whether it got the lock, and releases only a lock it holds.
 */
#include "base/files/fs.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace base {

namespace {

// errno is read only after a failure, as a success leaves it without meaning.
io_result_t result_of(int rc) { return rc == 0 ? io_ok : io_result_from_errno(errno); }

bool is_directory(const char* path) {
  struct stat info;
  return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

io_result_t delete_file(const string_t& path) { return result_of(::unlink(path.c_str())); }

io_result_t remove_directory(const string_t& path) { return result_of(::rmdir(path.c_str())); }

// Works from the deepest existing parent down: for "/a/b/c" with only "/a" present, the calls
// recurse to "/a", then make "/a/b" and "/a/b/c".
io_result_t make_directories(const string_t& path) {
  if (is_directory(path.c_str())) return io_ok;
  const char* text = path.c_str();
  const void* last = ::memrchr(text, '/', path.length());
  // No parent is left to make: a bare relative name, or an entry directly under the root, is not
  // created here.
  if (last == nullptr || last == text) return io_invalid_path;
  uint32_t slash = static_cast<uint32_t>(static_cast<const char*>(last) - text);
  io_result_t parent = make_directories(path.substr(0, slash));
  if (parent != io_ok) return parent;
  // EEXIST covers a directory that another process made since the check, and a path ending in "/",
  // whose parent step already made it.
  if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return io_ok;
  return io_result_from_errno(errno);
}

bool file_exists(const string_t& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  return ::access(path.c_str(), F_OK) == 0;
}

bool path_exists(const string_t& path) { return ::access(path.c_str(), F_OK) == 0; }

int flock_retrying(int fd, int operation) {
  int rc;
  do {
    rc = ::flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// Starts from an unlocked descriptor, whatever lock it held before, then waits for the exclusive
// one.
flock_guard_t::flock_guard_t(int fd) : fd_(fd) {
  ::flock(fd_, LOCK_UN);
  lock();
}

flock_guard_t::~flock_guard_t() {
  if (result_ == 0) ::flock(fd_, LOCK_UN);
}

// Another holder can get in between the release and the new lock, so what was learned under the
// old lock may no longer be true.
void flock_guard_t::relock() {
  if (result_ == 0) ::flock(fd_, LOCK_UN);
  lock();
}

void flock_guard_t::lock() {
  result_ = flock_retrying(fd_, LOCK_EX) == 0 ? 0 : -1;
  // Must follow the flock directly, before another call can change errno.
  error_ = result_ == 0 ? 0 : errno;
}

}  // namespace base
