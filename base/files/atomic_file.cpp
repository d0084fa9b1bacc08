#include "base/files/atomic_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "base/files/fd_io.h"

namespace base {

int replace_file_atomically(const string_t& path, std::initializer_list<std::string_view> parts,
                            mode_t mode) {
  const string_t pattern = path + ".XXXXXX";
  std::vector<char> temp_path(pattern.c_str(), pattern.c_str() + pattern.length() + 1);
  const int fd = ::mkostemp(temp_path.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  bool ok = ::fchmod(fd, mode) == 0;
  for (std::string_view part : parts) {
    if (ok) ok = write_all(fd, part.data(), part.size());
  }
  if (ok) ok = ::fsync(fd) == 0;
  int error = ok ? 0 : errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp_path.data(), path.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temp_path.data());
  return error;
}

}  // namespace base
