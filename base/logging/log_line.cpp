#include "base/logging/log_line.h"

#include <cstdio>
#include <cstring>

#include "base/logging/logger.h"
#include "base/strings/string.h"
#include "platform/thread_name.h"

namespace base {

std::size_t format_log_line(char* out, const log_line_fields_t& f) {
  char fiber[16] = "";
  if (f.fiber_id != 0) std::snprintf(fiber, sizeof(fiber), "%u", f.fiber_id);
  int n = std::snprintf(out, log_line_size,
                        "%7s %04i-%02i-%02i %02i:%02i:%02i.%03i %10s %6s %6u %6llu %4s %32s - %s\n",
                        log_level_name(f.level), f.year, f.month, f.day, f.hour, f.minute, f.second,
                        f.millisecond, f.role ? f.role : "", f.thread_name ? f.thread_name : "",
                        f.process_id, static_cast<unsigned long long>(f.thread_id), fiber,
                        f.logger_name ? f.logger_name : "", f.message ? f.message : "");
  if (n < 0) {
    out[0] = '\0';
    return 0;
  }
  std::size_t length = static_cast<std::size_t>(n);
  return length < log_line_size ? length : log_line_size - 1;
}

void format_log_message(char* out, const char* format, va_list args) {
  char cut[log_message_size];
  std::size_t length = format ? std::strlen(format) : 0;
  if (length > log_message_size - 1) length = log_message_size - 1;
  if (length > 0) std::memcpy(cut, format, length);
  cut[length] = '\0';
  string_t::rewrite_percent_S(cut);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  if (std::vsnprintf(out, log_message_size, cut, args) < 0) out[0] = '\0';
#pragma GCC diagnostic pop
}

void report_explode_on_stderr(const char* logger_name, const char* format, va_list args) {
  char message[log_message_size];
  format_log_message(message, format, args);
  std::fprintf(stderr, "explode %s - %s\n", logger_name ? logger_name : "", message);
}

const char* log_thread_name(const char* system_name) {
  if (system_name == nullptr) return "";
  if (std::strcmp(system_name, platform::default_main_thread_name()) == 0) return "main";
  return system_name;
}

}  // namespace base
