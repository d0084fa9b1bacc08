#pragma once
// Path-level file operations that report io result codes instead of
// throwing, and the scope guard that holds an exclusive advisory lock on a
// descriptor (the log writer takes one for every line it appends).

#include <cstdint>

#include "base/error/io_result.h"
#include "base/strings/string.h"

namespace base {

// unlink; 0 or the io result of the system error.
io_result_t delete_file(const string_t& path);
// rmdir of an empty directory; 0 or the io result of the system error.
io_result_t remove_directory(const string_t& path);
// Creates the directory and its missing parents with mode 0700. A path
// directly below the root, or a single relative name, is never created
// (io_invalid_path). An existing entry of the same name counts as success.
io_result_t make_directories(const string_t& path);
// True for an existing path that is not a directory.
bool file_exists(const string_t& path);
// True for any existing entry of that name, directories included (access F_OK).
bool path_exists(const string_t& path);

// flock, retried while a signal interrupts the wait; 0 or -1 with errno.
int flock_retrying(int fd, int operation);

// Holds an exclusive whole-file lock (flock) on a descriptor it does not own.
class flock_guard_t {
 public:
  explicit flock_guard_t(int fd);
  virtual ~flock_guard_t();
  flock_guard_t(const flock_guard_t&) = delete;
  flock_guard_t& operator=(const flock_guard_t&) = delete;

  // Takes the lock again, for a descriptor that was reopened meanwhile.
  void relock();
  // 0 while the lock is held, -1 when taking it failed.
  int result() const { return result_; }
  // errno of the failed attempt, 0 otherwise.
  int error() const { return error_; }

 private:
  void lock();

  int fd_;
  int result_ = -1;
  int error_ = 0;
};

}  // namespace base
