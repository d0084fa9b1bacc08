#pragma once
// Names and ids of system threads. Linux keeps at most 15 bytes of a thread's
// name; a longer name is cut to that (at a UTF-8 character boundary).

#include <cstddef>
#include <cstdint>

namespace platform {

inline constexpr std::size_t thread_name_max = 15;

// Names the calling thread; false when the system refuses.
bool set_current_thread_name(const char* name);

// Copies the calling thread's name into the buffer (always NUL-terminated when
// size > 0); empty when the system does not answer. The thread keeps the name
// it read, so a name set by other means than set_current_thread_name shows
// after forget_cached_thread_name.
void current_thread_name(char* buffer, std::size_t size);
void forget_cached_thread_name();

// The name the system gives the main thread before anyone renames it: the
// executable's file name, cut to thread_name_max bytes.
const char* default_main_thread_name();

// The kernel's id of the calling thread (gettid); never 0 on Linux.
std::uint64_t current_thread_id();

// getpid, kept by the process (a forked child asks again).
std::int32_t current_process_id();

// True on the process's first thread.
bool is_main_thread();

// The number of bytes of `name` that a thread name keeps: at most
// thread_name_max, never splitting a UTF-8 sequence.
std::size_t thread_name_length(const char* name);

}  // namespace platform
