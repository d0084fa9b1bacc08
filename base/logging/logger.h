#pragma once
// Named log handles. Every component holds a logger_t as a member; all
// loggers of a process write through the one installed log file
// (base/log_file.h).

#include <cstdint>
#include <type_traits>

namespace base {

class string_t;

enum log_level_t : std::uint32_t {
  log_explode = 1,  // the line is written, then the process ends
  log_auth = 2,
  log_crash = 3,
  log_error = 4,
  log_warning = 5,
  log_info = 6,
  log_debug = 7,
  log_intern = 8,   // never written by intern(); log() writes it above maximum 8
  log_verbose = 9,  // written whenever the logger's verbose flag is set
};

// "explode" ... "verbose"; "invalid" outside 1 to 9.
const char* log_level_name(std::uint32_t level);

// The highest level written (verbose aside); 6 unless set.
void set_max_log_level(std::uint32_t level);
std::uint32_t max_log_level();

// The short name of the process role printed in every line; cut to 15 characters.
void set_log_process_role(const char* role);
const char* log_process_role();

namespace detail {
// Arguments of the printf-style calls must be scalars or pointers: an
// object passed through "..." is undefined behaviour, so it is refused at
// compile time. Pass string_t values as .c_str().
template <typename... A>
inline constexpr bool log_args_ok = ((std::is_scalar_v<std::decay_t<A>>)&&...);
}  // namespace detail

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

  // printf-style, "%S" taking a narrow text like "%s".
  template <typename... A>
  [[noreturn]] void explode(const char* format, A... args) {
    static_assert(detail::log_args_ok<A...>, "log arguments must be scalars or pointers");
    write_explode(format, args...);
  }
  template <typename... A>
  void auth(const char* format, A... args) {
    emit(log_auth, format, args...);
  }
  template <typename... A>
  void crash(const char* format, A... args) {
    emit(log_crash, format, args...);
  }
  template <typename... A>
  void error(const char* format, A... args) {
    emit(log_error, format, args...);
  }
  template <typename... A>
  void warning(const char* format, A... args) {
    emit(log_warning, format, args...);
  }
  template <typename... A>
  void info(const char* format, A... args) {
    emit(log_info, format, args...);
  }
  template <typename... A>
  void debug(const char* format, A... args) {
    emit(log_debug, format, args...);
  }
  template <typename... A>
  void verbose(const char* format, A... args) {
    static_assert(detail::log_args_ok<A...>, "log arguments must be scalars or pointers");
    if (enabled_ && verbose_) write(log_verbose, format, args...);
  }
  template <typename... A>
  void intern(const char*, A...) {
    static_assert(detail::log_args_ok<A...>, "log arguments must be scalars or pointers");
  }
  // Any level; only the enabled flag is checked here. Level 1 ends the process.
  template <typename... A>
  void log(std::uint32_t level, const char* format, A... args) {
    static_assert(detail::log_args_ok<A...>, "log arguments must be scalars or pointers");
    if (level == log_explode) write_explode(format, args...);
    if (enabled_) write(level, format, args...);
  }

  void write_banner();

 private:
  template <typename... A>
  void emit(std::uint32_t level, const char* format, A... args) {
    static_assert(detail::log_args_ok<A...>, "log arguments must be scalars or pointers");
    // The cheap test first: a call below the maximum costs two comparisons.
    if (enabled_ && level <= max_log_level()) write(level, format, args...);
  }
  void write(std::uint32_t level, const char* format, ...);
  [[noreturn]] void write_explode(const char* format, ...);

  const char* name_;
  bool owns_name_;
  name_fn_t name_fn_;
  bool enabled_ = true;
  bool verbose_ = false;
};

}  // namespace base
