#pragma once
// What every log line of the process obeys and shows, apart from the
// loggers that write them and the file that takes them: the levels, the
// highest level written and the process role.

#include <cstdint>

namespace base {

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

}  // namespace base
