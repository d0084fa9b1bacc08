/*
 * Both writers run one loop that hands the unwritten rest of the buffer to a step, so they differ
 * only in the system call. The reader has its own loop, because an early end is a result there and
 * not an error. No state is kept between calls, and a size of 0 makes no system call.
 */
#include "base/files/fd_io.h"

#include <unistd.h>

#include <cerrno>

namespace base {

namespace {

// `step` gets the next byte, the count left and the count done; only the positioned writer needs
// the last.
template <class step_t>
bool write_loop(const void* data, std::size_t size, step_t step) {
  const char* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = step(bytes + done, size - done, done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // A write of nothing sets no errno, so one is stored here; going round again might never end.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool write_all(int fd, const void* data, std::size_t size) {
  return write_loop(data, size, [fd](const char* at, std::size_t left, std::size_t) {
    return ::write(fd, at, left);
  });
}

bool pwrite_all(int fd, const void* data, std::size_t size, off_t offset) {
  return write_loop(data, size, [fd, offset](const char* at, std::size_t left, std::size_t done) {
    // The system call leaves the descriptor's position alone, so the offset must advance by hand:
    // 4 bytes done at offset 100 continue at 104.
    return ::pwrite(fd, at, left, offset + static_cast<off_t>(done));
  });
}

std::size_t pread_all(int fd, void* data, std::size_t size, off_t offset) {
  char* bytes = static_cast<char*>(data);
  std::size_t total = 0;
  while (total < size) {
    const ssize_t n = ::pread(fd, bytes + total, size - total, offset + static_cast<off_t>(total));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
  }
  return total;
}

}  // namespace base
