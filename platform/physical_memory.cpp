#include "platform/physical_memory.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

std::uint64_t physical_memory_bytes() {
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
