#include "base/logging/logger.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/logging/log_file.h"
#include "base/logging/log_line.h"
#include "base/strings/string.h"

namespace base {

namespace {

char* duplicate(const char* text) {
  if (text == nullptr) text = "";
  std::size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

void write_to_installed(std::uint32_t level, const char* name, const char* format, va_list args) {
  log_file_t* file = installed_log_file();
  if (file != nullptr) {
    file->write(level, name, format, args);
  } else if (level == log_explode) {
    // No log file yet: the reason the process ends goes to standard error.
    report_explode_on_stderr(name, format, args);
  }
}

}  // namespace

logger_t::logger_t(const char* name) : name_(name), owns_name_(false), name_fn_(nullptr) {}

logger_t::logger_t(const string_t& name)
    : name_(duplicate(name.c_str())), owns_name_(name_ != nullptr), name_fn_(nullptr) {}

logger_t::logger_t(name_fn_t name_fn) : name_(nullptr), owns_name_(false), name_fn_(name_fn) {}

logger_t::logger_t(const logger_t& other)
    : name_(other.owns_name_ ? duplicate(other.name_) : other.name_),
      owns_name_(other.owns_name_ && name_ != nullptr),
      name_fn_(other.name_fn_) {}

logger_t& logger_t::operator=(const logger_t& other) {
  logger_t copy(other);
  std::swap(name_, copy.name_);
  std::swap(owns_name_, copy.owns_name_);
  std::swap(name_fn_, copy.name_fn_);
  std::swap(enabled_, copy.enabled_);
  std::swap(verbose_, copy.verbose_);
  return *this;
}

logger_t::~logger_t() {
  if (owns_name_) std::free(const_cast<char*>(name_));
}

const char* logger_t::name() {
  if (name_fn_ == nullptr) return name_ != nullptr ? name_ : "";
  // A named-on-first-use logger may log from two threads at once: one of
  // them names it.
  static std::mutex naming;
  std::lock_guard<std::mutex> guard(naming);
  if (name_ == nullptr) {
    char* copy = duplicate(name_fn_());
    if (copy != nullptr) {
      name_ = copy;
      owns_name_ = true;
    }
  }
  return name_ != nullptr ? name_ : "";
}

void logger_t::write_v(std::uint32_t level, const char* format, va_list args) {
  write_to_installed(level, name(), format, args);
}

#define KORVANE_LOG_AT(method, level)              \
  void logger_t::method(const char* format, ...) { \
    if (!wanted(level)) return;                    \
    va_list args;                                  \
    va_start(args, format);                        \
    write_v(level, format, args);                  \
    va_end(args);                                  \
  }
KORVANE_LOG_AT(auth, log_auth)
KORVANE_LOG_AT(crash, log_crash)
KORVANE_LOG_AT(error, log_error)
KORVANE_LOG_AT(warning, log_warning)
KORVANE_LOG_AT(info, log_info)
KORVANE_LOG_AT(debug, log_debug)
#undef KORVANE_LOG_AT

void logger_t::verbose(const char* format, ...) {
  if (!enabled_ || !verbose_) return;
  va_list args;
  va_start(args, format);
  write_v(log_verbose, format, args);
  va_end(args);
}

void logger_t::log(std::uint32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (level == log_explode) {
    if (enabled_) write_to_installed(log_explode, name(), format, args);
    // Also when the logger is disabled or the line could not be written: the
    // caller relies on not coming back.
    std::abort();
  }
  // Verbose lines pass whatever the maximum; the file does not check again.
  if (enabled_ && (level == log_verbose || level <= max_log_level())) write_v(level, format, args);
  va_end(args);
}

void logger_t::explode(const char* format, ...) {
  if (enabled_) {
    va_list args;
    va_start(args, format);
    // The log file ends the process after the line.
    write_to_installed(log_explode, name(), format, args);
    va_end(args);
  }
  // Also when the logger is disabled or the line could not be written: the
  // caller relies on not coming back.
  std::abort();
}

void logger_t::write_banner() {
  if (!enabled_) return;
  log_file_t* file = installed_log_file();
  if (file != nullptr) file->write_banner();
}

}  // namespace base
