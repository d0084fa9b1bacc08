#include "config/locations/data_locations_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/home_dir.h"

namespace app {

namespace {

// The directory part of a path without trailing slashes, and the last name.
void split_path(const base::string_t& path, base::string_t& dir, base::string_t& name) {
  const uint32_t slash = path.rfind("/");
  if (slash == base::string_t::npos) {
    dir = ".";
    name = path;
    return;
  }
  name = path.substr(slash + 1);
  uint32_t end = slash;
  while (end > 0 && path.c_str()[end - 1] == '/') --end;
  dir = end == 0 ? base::string_t("/") : path.substr(0, end);
}

int fail_with(int fd, int error) {
  if (fd >= 0) ::close(fd);
  errno = error;
  return -1;
}

}  // namespace

int open_data_file(const base::string_t& path, int flags, mode_t mode) {
  if (!platform::runs_as_root()) return ::open(path.c_str(), flags | O_CLOEXEC, mode);
  base::string_t dir_path;
  base::string_t name;
  split_path(path, dir_path, name);
  if (name.empty()) return fail_with(-1, EISDIR);
  const int dir_fd = ::open(dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir_fd < 0) return -1;
  struct stat dir_info {};
  if (::fstat(dir_fd, &dir_info) != 0) return fail_with(dir_fd, errno);
  const int fd = ::openat(dir_fd, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  const int open_error = errno;
  ::close(dir_fd);
  if (fd < 0) return fail_with(-1, open_error);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail_with(fd, errno);
  // A hard link to a file elsewhere would pass the owner test of its target.
  if (!S_ISREG(info.st_mode) || info.st_nlink != 1 ||
      (info.st_uid != 0 && info.st_uid != dir_info.st_uid)) {
    return fail_with(fd, EACCES);
  }
  return fd;
}

bool is_trusted_data_dir(const base::string_t& path) {
  if (!platform::runs_as_root()) return true;
  // Without trailing slashes, so that lstat sees a link as a link.
  uint32_t end = path.length();
  while (end > 1 && path.c_str()[end - 1] == '/') --end;
  const base::string_t dir = path.substr(0, end);
  struct stat info {};
  if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  if (info.st_uid == 0) return true;
  base::string_t parent;
  base::string_t name;
  split_path(dir, parent, name);
  struct stat parent_info {};
  return ::stat(parent.c_str(), &parent_info) == 0 && parent_info.st_uid == info.st_uid;
}

}  // namespace app
