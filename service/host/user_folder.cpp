#include "service/host/user_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace app {

namespace {

class dir_fd_t {
 public:
  explicit dir_fd_t(int fd) : fd_(fd) {}
  ~dir_fd_t() {
    if (fd_ >= 0) ::close(fd_);
  }
  dir_fd_t(const dir_fd_t&) = delete;
  dir_fd_t& operator=(const dir_fd_t&) = delete;
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

int open_step(int parent, const std::string& name) {
  return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

bool make_user_folder(const std::string& path, uid_t uid, gid_t gid, std::string& error) {
  if (path.empty() || path[0] != '/') {
    error = "folder \"" + path + "\" is not absolute";
    return false;
  }
  dir_fd_t current(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (current.get() < 0) {
    error = std::string("cannot open /: ") + std::strerror(errno);
    return false;
  }
  std::string walked;
  // Bounded by the path's length: every round takes one name off it.
  for (std::size_t at = 1; at <= path.size();) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(at, end - at);
    at = end + 1;
    if (name.empty() || name == ".") continue;
    walked += "/" + name;
    if (name == "..") {
      error = "folder \"" + path + "\" climbs with \"..\"";
      return false;
    }
    bool made = false;
    int next = open_step(current.get(), name);
    if (next < 0 && errno == ENOENT) {
      if (::mkdirat(current.get(), name.c_str(), 0700) == 0) {
        made = true;
      } else if (errno != EEXIST) {
        error = "cannot make " + walked + ": " + std::strerror(errno);
        return false;
      }
      next = open_step(current.get(), name);
    }
    if (next < 0) {
      // ELOOP or ENOTDIR: a link or a file stands where a folder should.
      error = "cannot enter " + walked + ": " + std::strerror(errno);
      return false;
    }
    current.reset(next);
    struct stat info {};
    if (::fstat(current.get(), &info) != 0) {
      error = "cannot examine " + walked + ": " + std::strerror(errno);
      return false;
    }
    if (made && info.st_uid == ::geteuid() && info.st_uid != uid) {
      if (::fchown(current.get(), uid, gid) != 0) {
        error = "cannot hand " + walked + " over: " + std::strerror(errno);
        return false;
      }
      info.st_uid = uid;
    }
    if (info.st_uid != 0 && info.st_uid != uid) {
      error = walked + " belongs to user " + std::to_string(info.st_uid);
      return false;
    }
  }
  struct stat last {};
  if (::fstat(current.get(), &last) != 0 || last.st_uid != uid) {
    error = "folder \"" + path + "\" does not belong to user " + std::to_string(uid);
    return false;
  }
  return true;
}

}  // namespace app
