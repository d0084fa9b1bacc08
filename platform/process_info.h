#pragma once
// What the kernel tells of a running process (/proc/<pid>/stat).

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

struct process_stat_t {
  // One of the kernel's state letters; 'Z' for a process that has ended and
  // waits for its parent, 'X' for one being removed.
  char state = '?';
  // Clock ticks after boot at which the process started. A pid the system
  // hands out again belongs to a process with another start time.
  std::uint64_t start_time = 0;
};

// No value when the process does not exist or /proc cannot tell.
std::optional<process_stat_t> process_stat(std::uint32_t pid);

// The user the process runs as (the owner of its /proc entry); no value
// when it does not exist.
std::optional<std::uint32_t> process_owner(std::uint32_t pid);

// The fields of one stat line; no value when it is not one.
std::optional<process_stat_t> parse_process_stat(std::string_view line);

}  // namespace platform
