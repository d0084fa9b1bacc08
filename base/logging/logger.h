#pragma once
// Named log handles. Every component holds a logger_t as a member; all
// loggers of a process write through the one installed log file
// (base/logging/log_file.h), at the levels of base/logging/log_settings.h.

#include <cstdarg>
#include <cstdint>

#include "base/logging/log_settings.h"
#include "base/strings/format_attribute.h"

namespace base {

class string_t;

class logger_t {
 public:
  using name_fn_t = const char* (*)();

  explicit logger_t(const char* name);  // not copied: must outlive the logger
  explicit logger_t(const string_t& name);
  explicit logger_t(name_fn_t name_fn);  // asked on first use
  logger_t(const logger_t& other);       // enabled, not verbose
  logger_t& operator=(const logger_t& other);
  ~logger_t();

  // The name, resolving a name function on first use.
  const char* name();

  void set_enabled(bool enabled) { enabled_ = enabled; }
  void set_verbose(bool verbose) { verbose_ = verbose; }
  bool enabled() const { return enabled_; }
  bool verbose_enabled() const { return verbose_; }

  // printf-style and checked by the compiler ("%s" for narrow texts; "%S"
  // means the same for formats that come from translations).
  [[noreturn]] void explode(const char* format, ...) KORVANE_PRINTF_FORMAT(2, 3);
  void auth(const char* format, ...) KORVANE_PRINTF_FORMAT(2, 3);
  void crash(const char* format, ...) KORVANE_PRINTF_FORMAT(2, 3);
  void error(const char* format, ...) KORVANE_PRINTF_FORMAT(2, 3);
  void warning(const char* format, ...) KORVANE_PRINTF_FORMAT(2, 3);
  void info(const char* format, ...) KORVANE_PRINTF_FORMAT(2, 3);
  void debug(const char* format, ...) KORVANE_PRINTF_FORMAT(2, 3);
  // Written whenever the verbose flag is set, whatever the maximum level.
  void verbose(const char* format, ...) KORVANE_PRINTF_FORMAT(2, 3);
  // Never written; the arguments are still checked.
  void intern(const char* format, ...) KORVANE_PRINTF_FORMAT(2, 3) { (void)format; }
  // Any level; only the enabled flag is checked here. Level 1 ends the process.
  void log(std::uint32_t level, const char* format, ...) KORVANE_PRINTF_FORMAT(3, 4);

  void write_banner();

 private:
  // The cheap test first: a call below the maximum costs two comparisons.
  bool wanted(std::uint32_t level) const { return enabled_ && level <= max_log_level(); }
  void write_v(std::uint32_t level, const char* format, va_list args);

  const char* name_;
  bool owns_name_;
  name_fn_t name_fn_;
  bool enabled_ = true;
  bool verbose_ = false;
};

}  // namespace base
