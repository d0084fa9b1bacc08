#include "base/error/io_result.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

namespace {

using namespace base;

TEST(io_result, names) {
  struct case_t {
    int32_t code;
    const char* name;
  };
  // The enumerators carry the codes; the names are fixed texts.
  const case_t cases[] = {
      {io_ok, "io_ok"},
      {io_invalid_handle, "io_invalid_handle"},
      {io_no_such_directory, "io_no_such_directory"},
      {io_file_not_found, "io_file_not_found"},
      {io_access_denied, "io_access_denied"},
      {io_invalid_parameter, "io_invalid_parameter"},
      {io_invalid_path, "io_invalid_path"},
      {io_file_busy, "io_file_busy"},
      {io_unknown_error, "io_unknown_error"},
      {io_not_implemented, "io_not_implemented"},
      {io_already_exists, "io_already_exists"},
      {io_end_of_file, "io_end_of_file"},
      {io_async_operation, "io_async_operation"},
      {io_dir_not_empty, "io_dir_not_empty"},
      {io_internal_error, "io_internal_error"},
      {io_filename_too_long, "io_filename_too_long"},
  };
  for (int32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(cases[i].code, i);
    EXPECT_STREQ(io_result_name(cases[i].code), cases[i].name);
  }
  for (int32_t code : {16, -1, 1000, INT32_MIN, INT32_MAX})
    EXPECT_STREQ(io_result_name(code), "unknown") << code;
}

TEST(io_result, from_errno) {
  struct case_t {
    int error;
    io_result_t expected;
  };
  const case_t cases[] = {
      {EPERM, io_access_denied},       {EACCES, io_access_denied},
      {EROFS, io_access_denied},       {ENOENT, io_file_not_found},
      {EINTR, io_file_busy},           {EAGAIN, io_file_busy},
      {EWOULDBLOCK, io_file_busy},     {EBADF, io_invalid_handle},
      {EINVAL, io_invalid_handle},     {EEXIST, io_already_exists},
      {ENOTDIR, io_no_such_directory}, {EFBIG, io_invalid_parameter},
      {ENAMETOOLONG, io_invalid_path}, {EOPNOTSUPP, io_not_implemented},
      {0, io_unknown_error},           {EIO, io_unknown_error},
      {ENOSPC, io_unknown_error},      {ENOTEMPTY, io_unknown_error},
      {-1, io_unknown_error},
  };
  for (const auto& c : cases) EXPECT_EQ(io_result_from_errno(c.error), c.expected) << c.error;
}

}  // namespace
