#include "platform/physical_memory.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace platform {

namespace {

std::atomic<physical_memory_reader_t> installed_reader{nullptr};

}  // namespace

void set_physical_memory_reader(physical_memory_reader_t reader) { installed_reader.store(reader); }

std::uint64_t physical_memory_bytes() {
  if (const physical_memory_reader_t reader = installed_reader.load()) return reader();
  errno = 0;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  if (pages <= 0) {
    if (errno == 0) errno = EINVAL;
    return 0;
  }
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (page_size <= 0) {
    if (errno == 0) errno = EINVAL;
    return 0;
  }
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

}  // namespace platform
