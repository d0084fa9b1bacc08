/*
 * The class owns one descriptor and turns errno values into io result codes kept in last_error_.
 * Opening or adopting first closes what was held, and the other operations then work on fd_,
 * except for setting times and replacing, which go by the stored path. Reads and writes share one
 * loop that retries after signals and adds up partial transfers. The throwing forms build on the
 * same state: they refuse a closed file first, do their I/O, then test the stored code.
 */
#include "base/files/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/error/exception.h"
#include "base/files/fs.h"

namespace base {

namespace {

const char k_logger_name[] = "file";
const char k_opening_logger_name[] = "file.open";

}  // namespace

file_t::file_t() : logger_(k_logger_name) {}

// A file made this way keeps the opening logger's name for its whole life, also for later locks
// and seeks.
file_t::file_t(const string_t& path, int32_t access, int32_t disposition, int32_t spare, int mode)
    : logger_(k_opening_logger_name) {
  open(path, access, disposition, spare, mode);
}

file_t::~file_t() { close(); }

// Gives false so that a caller can store the code and return in one statement.
bool file_t::fail(int error_number) {
  last_error_ = io_result_from_errno(error_number);
  return false;
}

// A file that was never opened, or was closed, has no path to name in the exception.
void file_t::throw_error(io_result_t code) const {
  if (path_.empty()) throw file_io_exception_t(code);
  throw file_io_exception_t(path_, code);
}

bool file_t::open(const string_t& path, int32_t access, int32_t disposition, int32_t /*spare*/,
                  int mode) {
  // The old descriptor goes first, so a failed open leaves the file closed. path_ still holds the
  // name that was tried, which set_times and replace_with would then use.
  close();
  path_ = path;
  // O_CLOEXEC keeps the descriptor out of programs started later. As an example, access 1 with
  // disposition 3 gives O_RDWR, O_CREAT and O_TRUNC.
  int flags = (access == read_write ? O_RDWR : O_RDONLY) | O_CLOEXEC;
  if (disposition == 1 || disposition == 2) flags |= O_CREAT;
  if (disposition == 3 || disposition == 4) flags |= O_CREAT | O_TRUNC;
  int fd = (flags & O_CREAT) != 0 ? ::open(path.c_str(), flags, static_cast<mode_t>(mode))
                                  : ::open(path.c_str(), flags);
  if (fd < 0) {
    // Copied at once, because logging may change errno before it is stored.
    int error_number = errno;
    logger_.warning("open \"%s\" failed: %d (%s)", path.c_str(), error_number,
                    std::strerror(error_number));
    return fail(error_number);
  }
  fd_ = fd;
  last_error_ = io_ok;
  return true;
}

bool file_t::adopt(int fd, const string_t& name) {
  close();
  // The earlier file is closed by now, so a refused descriptor leaves this one closed too.
  if (fd < 0) return fail(EBADF);
  path_ = name;
  fd_ = fd;
  last_error_ = io_ok;
  return true;
}

void file_t::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.clear();
}

bool file_t::lock(int32_t exclusive) {
  int operation = exclusive != 0 ? LOCK_EX : LOCK_SH;
  if (flock_retrying(fd_, operation) == 0) return true;
  int error_number = errno;
  logger_.warning("flock of fd %d failed: %d", fd_, error_number);
  return fail(error_number);
}

bool file_t::unlock() {
  if (::flock(fd_, LOCK_UN) == 0) return true;
  int error_number = errno;
  logger_.warning("unlock of fd %d failed: %d", fd_, error_number);
  return fail(error_number);
}

uint64_t file_t::size() {
  if (fd_ < 0) {
    // Set directly rather than through fail, since no system call has run and errno means nothing
    // here.
    last_error_ = io_invalid_handle;
    return 0;
  }
  struct stat info;
  if (::fstat(fd_, &info) != 0) {
    fail(errno);
    return 0;
  }
  return static_cast<uint64_t>(info.st_size);
}

bool file_t::set_times(uint64_t /*spare_time*/, uint64_t access_time, uint64_t modification_time,
                       int32_t mode) {
  struct utimbuf times;
  // The division drops the fraction: 1999999 microseconds become 1 second.
  times.actime = static_cast<time_t>(access_time / 1000000);
  times.modtime = static_cast<time_t>(modification_time / 1000000);
  ::utime(path_.c_str(), &times);
  if (mode != -1) ::chmod(path_.c_str(), static_cast<mode_t>(static_cast<uint16_t>(mode)));
  return true;
}

bool file_t::truncate() {
  if (fd_ < 0) {
    last_error_ = io_invalid_handle;
    return false;
  }
  // The file position stays where it was; to write from the start again, a caller must also seek.
  if (::ftruncate(fd_, 0) == 0) return true;
  return fail(errno);
}

void file_t::resize(uint64_t length) {
  if (fd_ < 0) return;
  // A length beyond the current end extends the file with zero bytes.
  if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) fail(errno);
}

// Adds up partial steps: with n = 10, steps of 4 and 6 give 10, and an interrupted one in between
// is repeated with the same `done`. After an error the bytes moved so far are still returned, so a
// short count alone does not tell an error from the end; `error` does.
template <class step_t>
uint32_t file_t::transfer(uint32_t n, io_result_t* error, step_t step) {
  if (error != nullptr) *error = io_ok;
  uint32_t done = 0;
  while (done < n) {
    ssize_t rc = step(done);
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) {
      fail(errno);
      if (error != nullptr) *error = last_error_;
      break;
    }
    if (rc == 0) break;
    done += static_cast<uint32_t>(rc);
  }
  return done;
}

uint32_t file_t::write(const void* data, uint32_t n, io_result_t* error) {
  const char* bytes = static_cast<const char*>(data);
  return transfer(n, error, [&](uint32_t done) { return ::write(fd_, bytes + done, n - done); });
}

void file_t::write_or_throw(const void* data, uint32_t n) {
  // Thrown without storing the code, so last_error_ stays as it was.
  if (fd_ < 0) throw_error(io_invalid_handle);
  uint32_t done = write(data, n);
  if (last_error_ != io_ok) throw_error(last_error_);
  // A short write without a system error still lost data.
  if (done < n) throw_error(io_unknown_error);
}

uint32_t file_t::write_text(const string_t& text) { return write(text.c_str(), text.length()); }

uint32_t file_t::read(void* buffer, uint32_t n, io_result_t* error) {
  char* bytes = static_cast<char*>(buffer);
  return transfer(n, error, [&](uint32_t done) { return ::read(fd_, bytes + done, n - done); });
}

uint32_t file_t::read_or_throw(void* buffer, uint32_t n) {
  if (fd_ < 0) throw_error(io_invalid_handle);
  // A single read instead of the loop: fewer than n bytes is a normal result, and the caller asks
  // again for the rest.
  ssize_t rc;
  do {
    rc = ::read(fd_, buffer, n);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) fail(errno);
  // Tested before the end of the file, so a stored error wins over io_end_of_file. The read has
  // already moved the position by then.
  if (last_error_ != io_ok) throw_error(last_error_);
  if (rc == 0) throw_error(io_end_of_file);
  return static_cast<uint32_t>(rc);
}

uint64_t file_t::tell() {
  off_t position = ::lseek(fd_, 0, SEEK_CUR);
  if (position < 0) {
    fail(errno);
    // 0 is also a valid position; only last_error_ tells the two apart.
    return 0;
  }
  return static_cast<uint64_t>(position);
}

bool file_t::seek(int32_t offset, int32_t origin) {
  int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
  if (::lseek(fd_, offset, whence) >= 0) return true;
  int error_number = errno;
  logger_.error("seek of fd %d to %d failed: %d", fd_, offset, error_number);
  return fail(error_number);
}

bool file_t::seek_to(uint64_t offset) {
  if (fd_ < 0) {
    last_error_ = io_invalid_handle;
    return false;
  }
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0) return true;
  int error_number = errno;
  logger_.error("seek of fd %d to %llu failed: %d", fd_, static_cast<unsigned long long>(offset),
                error_number);
  return fail(error_number);
}

bool file_t::replace_with(const string_t& other_path) {
  last_error_ = io_ok;
  // Only the name changes hands: fd_ still refers to the file that was open before, and the new
  // contents need a fresh open.
  if (::rename(other_path.c_str(), path_.c_str()) == 0) return true;
  return fail(errno);
}

bool file_t::sync() {
  last_error_ = io_ok;
  if (::fsync(fd_) == 0) return true;
  return fail(errno);
}

}  // namespace base
