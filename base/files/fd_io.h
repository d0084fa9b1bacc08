#pragma once
// Whole-buffer reads and writes on a descriptor, retried after signals: the
// one copy of the loops the log, the trace, the cache and file copies share.

#include <sys/types.h>

#include <cstddef>

namespace base {

// Writes all `size` bytes at the descriptor's position (the end, for an
// append descriptor). False after a failed write (errno set) or one that
// wrote nothing (errno EIO).
bool write_all(int fd, const void* data, std::size_t size);
// The same at `offset`, moving on as bytes are written.
bool pwrite_all(int fd, const void* data, std::size_t size, off_t offset);
// Reads up to `size` bytes at `offset`; the count read, short at the end of
// the file or after a failure.
std::size_t pread_all(int fd, void* data, std::size_t size, off_t offset);

}  // namespace base
