#include "base/error/io_result.h"

#include <cerrno>

namespace base {

const char* io_result_name(int32_t code) {
  static const char* const names[] = {
      "io_ok",
      "io_invalid_handle",
      "io_no_such_directory",
      "io_file_not_found",
      "io_access_denied",
      "io_invalid_parameter",
      "io_invalid_path",
      "io_file_busy",
      "io_unknown_error",
      "io_not_implemented",
      "io_already_exists",
      "io_end_of_file",
      "io_async_operation",
      "io_dir_not_empty",
      "io_internal_error",
      "io_filename_too_long",
  };
  if (code < 0 || code >= static_cast<int32_t>(sizeof(names) / sizeof(names[0]))) return "unknown";
  return names[code];
}

io_result_t io_result_from_errno(int error_number) {
  switch (error_number) {
    case EPERM:
    case EACCES:
    case EROFS:
      return io_access_denied;
    case ENOENT:
      return io_file_not_found;
    case EINTR:
    case EAGAIN:
      return io_file_busy;
    case EBADF:
    case EINVAL:
      return io_invalid_handle;
    case EEXIST:
      return io_already_exists;
    case ENOTDIR:
      return io_no_such_directory;
    case EFBIG:
      return io_invalid_parameter;
    case ENAMETOOLONG:
      return io_invalid_path;
    case EOPNOTSUPP:
      return io_not_implemented;
    default:
      return io_unknown_error;
  }
}

}  // namespace base
