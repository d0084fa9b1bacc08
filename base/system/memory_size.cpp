#include "base/system/memory_size.h"

#include <cerrno>

#include "base/logging/logger.h"
#include "platform/physical_memory.h"

namespace base {

uint64_t physical_memory_bytes() {
  const uint64_t bytes = platform::physical_memory_bytes();
  if (bytes == 0) {
    const int error = errno;
    logger_t log("memory_size");
    log.error("cannot read the physical memory size (errno %d)", error);
  }
  return bytes;
}

}  // namespace base
