#pragma once
// Process-wide facts about the calling thread: ids, names and the
// scheduling class.

#include <cstddef>
#include <cstdint>

namespace base {

// The system's id of the calling thread; 0 means unknown.
std::uint64_t current_thread_id();

// The low 32 bits of current_thread_id: what mutex owners and thread objects keep.
inline std::uint32_t current_thread_id32() {
  return static_cast<std::uint32_t>(current_thread_id());
}

std::int32_t current_process_id();

// Copies the calling thread's name into the buffer and returns the buffer.
const char* thread_name(char* buffer, std::size_t size);

// Names the calling thread (cut to what the system keeps).
void set_thread_name(const char* name);

// Quality-of-service class of the calling thread: codes 1 and 2 ask for
// interactive work, every other code for the default class.
void set_thread_qos(int code);

}  // namespace base
