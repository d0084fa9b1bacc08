#pragma once
// The layout of one log line, kept apart from the file handling so that it
// can be checked byte for byte.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace base {

// A formatted line never exceeds this (with its terminating NUL); a longer
// one is cut and then lacks its line end.
inline constexpr std::size_t log_line_size = 1152;
// Formats and messages are cut to this (with the NUL).
inline constexpr std::size_t log_message_size = 1024;

struct log_line_fields_t {
  std::uint32_t level;
  int year, month, day, hour, minute, second, millisecond;  // UTC, month 1 to 12
  const char* role;
  const char* thread_name;
  std::uint32_t process_id;
  std::uint64_t thread_id;
  std::uint32_t fiber_id;  // 0: no fiber, the column stays blank
  const char* logger_name;
  const char* message;
};

// Writes the line into `out` (log_line_size bytes) and gives its length.
std::size_t format_log_line(char* out, const log_line_fields_t& fields);

// Formats the message into `out` (log_message_size bytes): the format is cut
// to 1023 bytes and "%S" taken as "%s" before the arguments are applied.
void format_log_message(char* out, const char* format, va_list args);

// For a fatal message that has no log file to go to: "explode <logger> -
// <message>" on standard error.
void report_explode_on_stderr(const char* logger_name, const char* format, va_list args);

// The thread name as the line shows it: the name the system gives the main
// thread by default (the executable's) reads "main".
const char* log_thread_name(const char* system_name);

}  // namespace base
