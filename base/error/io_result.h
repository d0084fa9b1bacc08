#pragma once
// Result codes of file operations; 0 is success.

#include <cstdint>

namespace base {

enum io_result_t : int32_t {
  io_ok = 0,
  io_invalid_handle = 1,
  io_no_such_directory = 2,
  io_file_not_found = 3,
  io_access_denied = 4,
  io_invalid_parameter = 5,
  io_invalid_path = 6,
  io_file_busy = 7,
  io_unknown_error = 8,
  io_not_implemented = 9,
  io_already_exists = 10,
  io_end_of_file = 11,
  io_async_operation = 12,
  io_dir_not_empty = 13,
  io_internal_error = 14,
  io_filename_too_long = 15,
};

// "io_ok" ... "io_filename_too_long"; "unknown" for any other value.
const char* io_result_name(int32_t code);

// The code for a system error number; io_unknown_error for unlisted ones.
io_result_t io_result_from_errno(int error_number);

}  // namespace base
