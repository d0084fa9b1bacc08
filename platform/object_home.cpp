#include "platform/object_home.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/paths.h"

namespace platform {
namespace {

// A directory nobody but `uid` (or root, for its parents) can change:
// owned as expected and writable by no one else unless sticky. The object
// directory itself is no link; its parent (root's /run or /tmp, or the
// runtime directory) may be one, as only root makes entries above it.
std::string check_directory(const std::string& path, std::uint32_t uid, bool parent) {
  struct stat st {};
  const int found = parent ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (found != 0) return path + ": " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return path + " is no directory";
  const bool owner_ok = st.st_uid == uid || (parent && st.st_uid == 0);
  if (!owner_ok) {
    return path + " belongs to user " + std::to_string(st.st_uid) + ", not to user " +
           std::to_string(uid);
  }
  const bool sticky = (st.st_mode & S_ISVTX) != 0;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !(parent && sticky)) {
    return path + " is writable by other users";
  }
  return std::string();
}

// Makes `path` when it is missing and this process is its owner, then
// checks it.
object_home_t settle(const std::string& path, std::uint32_t uid, mode_t mode) {
  object_home_t home;
  if (uid == static_cast<std::uint32_t>(::geteuid()) && ::mkdir(path.c_str(), mode) == 0) {
    // Exactly these bits, whatever the file-creation mask.
    ::chmod(path.c_str(), mode);
  }
  home.problem = check_directory(path, uid, false);
  if (home.problem.empty()) home.path = path;
  return home;
}

}  // namespace

object_home_t object_home(std::uint32_t uid) {
  const bool own = uid == static_cast<std::uint32_t>(::geteuid());
  if (uid == 0) {
    const std::string run = system_path("/run");
    // Only below a test's root can /run be missing.
    if (own && ::mkdir(run.c_str(), 0755) == 0) ::chmod(run.c_str(), 0755);
    object_home_t home;
    home.problem = check_directory(run, 0, true);
    if (!home.problem.empty()) return home;
    return settle(run + "/korvane", 0, 0755);
  }
  const std::string runtime = system_path("/run/user/" + std::to_string(uid));
  struct stat st {};
  if (::lstat(runtime.c_str(), &st) == 0) {
    object_home_t home;
    home.problem = check_directory(runtime, uid, true);
    if (!home.problem.empty()) return home;
    return settle(runtime + "/korvane", uid, 0700);
  }
  const std::string tmp = system_path("/tmp");
  object_home_t home;
  home.problem = check_directory(tmp, uid, true);
  if (!home.problem.empty()) return home;
  // Anybody can make the name first: only the user's own, closed to all
  // others, is used.
  const std::string fallback = tmp + "/korvane-" + std::to_string(uid);
  home = settle(fallback, uid, 0700);
  if (home.problem.empty() && (::lstat(fallback.c_str(), &st) != 0 || (st.st_mode & 0077) != 0)) {
    home = object_home_t{std::string(), fallback + " is open to other users"};
  }
  if (!home.problem.empty() && ::lstat(fallback.c_str(), &st) == 0) {
    home.problem += " (made by another user?); it is not used: remove it, or log in so that " +
                    runtime + " exists";
  }
  return home;
}

object_home_t private_object_directory(const std::string& name) {
  const std::uint32_t self = static_cast<std::uint32_t>(::geteuid());
  object_home_t home = object_home(self);
  if (home.path.empty()) return home;
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    return object_home_t{std::string(), name + " cannot name a directory"};
  }
  home = settle(home.path + "/" + name, self, 0700);
  struct stat st {};
  if (!home.path.empty() && (::lstat(home.path.c_str(), &st) != 0 || (st.st_mode & 0077) != 0)) {
    return object_home_t{std::string(), home.path + " is open to other users"};
  }
  return home;
}

namespace {

// The directory behind `fd` is `uid`'s and open to changes of nobody else
// (`private_only`: nor to reading); -1 and the descriptor closed otherwise.
int checked_directory(int fd, std::uint32_t uid, bool private_only, const std::string& what,
                      std::string& problem) {
  struct stat st {};
  if (fd < 0) {
    problem = what + ": " + std::strerror(errno);
    return -1;
  }
  const mode_t open_bits = private_only ? 0077 : (S_IWGRP | S_IWOTH);
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid ||
      (st.st_mode & open_bits) != 0) {
    problem = what + " is not a directory of user " + std::to_string(uid) + " alone";
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int open_object_home(std::uint32_t uid, std::string& problem) {
  const object_home_t home = object_home(uid);
  if (home.path.empty()) {
    problem = home.problem;
    return -1;
  }
  const int fd = ::open(home.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  return checked_directory(fd, uid, false, home.path, problem);
}

int open_private_object_directory(std::uint32_t uid, const std::string& name,
                                  std::string& problem) {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    problem = name + " cannot name a directory";
    return -1;
  }
  const int home = open_object_home(uid, problem);
  if (home < 0) return -1;
  const bool foreign = ::geteuid() == 0 && uid != 0;
  const int made =
      !foreign ? -1 : make_handed_entry(home, name, uid, true, [](int dir, const char* temp) {
        if (::mkdirat(dir, temp, 0700) != 0) return -1;
        return ::openat(dir, temp, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      });
  if (made >= 0) ::close(made);
  if (made < 0 && foreign && errno != EEXIST) {
    problem = name + ": " + std::strerror(errno);
    ::close(home);
    return -1;
  }
  if (!foreign && ::mkdirat(home, name.c_str(), 0700) != 0 && errno != EEXIST) {
    problem = name + ": " + std::strerror(errno);
    ::close(home);
    return -1;
  }
  const int fd = ::openat(home, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  ::close(home);
  return checked_directory(fd, uid, true, name, problem);
}

int make_handed_entry(int dir, const std::string& name, std::uint32_t uid, bool directory,
                      const std::function<int(int dir, const char* temp)>& make) {
  const std::string temp = "." + name + "." + std::to_string(::getpid()) + "." +
                           std::to_string(static_cast<long>(::gettid()));
  const int remove_flags = directory ? AT_REMOVEDIR : 0;
  ::unlinkat(dir, temp.c_str(), remove_flags);
  const int fd = make(dir, temp.c_str());
  if (fd < 0) return -1;
  if (::fchown(fd, static_cast<uid_t>(uid), static_cast<gid_t>(-1)) != 0 ||
      ::renameat2(dir, temp.c_str(), dir, name.c_str(), RENAME_NOREPLACE) != 0) {
    const int error = errno;
    ::unlinkat(dir, temp.c_str(), remove_flags);
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace platform
