#pragma once
// Installed physical memory.

#include <cstdint>

namespace platform {

// Bytes of physical memory; 0 when the system does not answer, with errno set.
std::uint64_t physical_memory_bytes();

// Test seam: while set, physical_memory_bytes answers from the function
// (null: the system again).
using physical_memory_reader_t = std::uint64_t (*)();
void set_physical_memory_reader(physical_memory_reader_t reader);

}  // namespace platform
