#pragma once
// Installed physical memory.

#include <cstdint>

namespace platform {

// Bytes of physical memory; 0 when the system does not answer, with errno set.
std::uint64_t physical_memory_bytes();

}  // namespace platform
