#pragma once
// Installed physical memory, for the statistics of the client information
// and the quality settings of outgoing sessions.

#include <cstdint>

namespace base {

// Bytes of physical memory; 0 (and an error line) when the system does not answer.
uint64_t physical_memory_bytes();

}  // namespace base
