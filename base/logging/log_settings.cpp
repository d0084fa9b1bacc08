/*
 * Keeps the process-wide maximum in a relaxed atomic, so it can change while other threads log,
 * and the role in a plain 16-byte array without a lock, so the role must be set before other
 * threads read it.
 */
#include "base/logging/log_settings.h"

#include <atomic>
#include <cstring>

namespace base {

namespace {

std::atomic<std::uint32_t> max_level{log_info};

// Set once by the entry point, read by every line.
char process_role[16] = "";

}  // namespace

const char* log_level_name(std::uint32_t level) {
  static const char* const names[] = {"explode", "auth",  "crash",  "error",  "warning",
                                      "info",    "debug", "intern", "verbose"};
  if (level < 1 || level > 9) return "invalid";
  return names[level - 1];
}

void set_max_log_level(std::uint32_t level) { max_level.store(level, std::memory_order_relaxed); }

std::uint32_t max_log_level() { return max_level.load(std::memory_order_relaxed); }

void set_log_process_role(const char* role) {
  if (role == nullptr) role = "";
  std::size_t length = std::strlen(role);
  // Cuts to 15 characters so that the terminator still fits in the 16 bytes.
  if (length > sizeof(process_role) - 1) length = sizeof(process_role) - 1;
  std::memcpy(process_role, role, length);
  process_role[length] = '\0';
}

const char* log_process_role() { return process_role; }

}  // namespace base
