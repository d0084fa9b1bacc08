#include "app/platform/tree_change.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "base/logging/logger.h"

namespace app {

namespace {

base::logger_t& logger() {
  static base::logger_t log("external_commands");
  return log;
}

// Deeper trees than this are left alone (a walk keeps one descriptor per level).
constexpr int depth_limit = 128;

struct fd_t {
  int fd = -1;
  explicit fd_t(int value) : fd(value) {}
  ~fd_t() {
    if (fd >= 0) ::close(fd);
  }
  fd_t(const fd_t&) = delete;
  fd_t& operator=(const fd_t&) = delete;
};

// Changes the entry `fd` (opened with O_PATH | O_NOFOLLOW) whose type is in `st`.
using change_t = std::function<bool(int fd, const struct stat& st, const std::string& where)>;

bool mode_change(std::uint16_t mode, int fd, const struct stat& st, const std::string& where) {
  if (S_ISLNK(st.st_mode)) return true;  // a link's mode means nothing
  // An O_PATH descriptor takes no fchmod; its /proc name is the opened
  // inode itself, not a path walked again.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::chmod(self.c_str(), mode) == 0) return true;
  logger().error("chmod %s to %o: %s", where.c_str(), mode, strerrorname_np(errno));
  return false;
}

bool owner_change(uid_t owner, gid_t group, int fd, const std::string& where) {
  if (::fchownat(fd, "", owner, group, AT_EMPTY_PATH) == 0) return true;
  logger().error("chown %s to %u:%u: %s", where.c_str(), owner, group, strerrorname_np(errno));
  return false;
}

bool walk(int dir_fd, const std::string& where, int depth, const change_t& change) {
  if (depth > depth_limit) {
    logger().error("%s: deeper than %d levels; left alone", where.c_str(), depth_limit);
    return false;
  }
  const int listing_fd = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (listing_fd < 0) return false;
  DIR* listing = ::fdopendir(listing_fd);
  if (listing == nullptr) {
    ::close(listing_fd);
    return false;
  }
  bool ok = true;
  while (dirent* entry = ::readdir(listing)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    const std::string path = where + "/" + name;
    fd_t item(::openat(dir_fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (item.fd < 0 || ::fstat(item.fd, &st) != 0) {
      logger().error("%s: %s", path.c_str(), strerrorname_np(errno));
      ok = false;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      // Below first, so a mode without search permission still reaches it.
      fd_t sub(::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      struct stat opened {};
      if (sub.fd >= 0 && ::fstat(sub.fd, &opened) == 0 && opened.st_dev == st.st_dev &&
          opened.st_ino == st.st_ino) {
        ok = walk(sub.fd, path, depth + 1, change) && ok;
      } else {
        logger().error("%s: cannot walk below it", path.c_str());
        ok = false;
      }
    }
    ok = change(item.fd, st, path) && ok;
  }
  ::closedir(listing);
  return ok;
}

bool change_tree(const std::string& path, bool recursive, const change_t& change) {
  if (!recursive) {
    fd_t item(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (item.fd < 0 || ::fstat(item.fd, &st) != 0) {
      logger().error("%s: %s", path.c_str(), strerrorname_np(errno));
      return false;
    }
    if (S_ISLNK(st.st_mode)) {
      logger().error("%s is a link; not followed", path.c_str());
      return false;
    }
    return change(item.fd, st, path);
  }
  fd_t top(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (top.fd < 0) {
    logger().error("%s: no folder to walk: %s", path.c_str(), strerrorname_np(errno));
    return false;
  }
  return walk(top.fd, path, 0, change);
}

}  // namespace

bool change_mode(const std::string& path, std::uint16_t mode, bool recursive) {
  return change_tree(path, recursive,
                     [mode](int fd, const struct stat& st, const std::string& where) {
                       return mode_change(mode, fd, st, where);
                     });
}

bool change_owner(const std::string& path, uid_t owner, gid_t group, bool recursive) {
  return change_tree(path, recursive,
                     [owner, group](int fd, const struct stat&, const std::string& where) {
                       return owner_change(owner, group, fd, where);
                     });
}

}  // namespace app
