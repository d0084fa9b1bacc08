#include "service/core/script_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/logging/logger.h"
#include "config/locations/data_locations.h"

extern char** environ;

namespace app {

namespace {

base::logger_t& logger() {
  static base::logger_t instance("script_runner");
  return instance;
}

// The script reaches its interpreter as this descriptor, so the file can be
// unlinked as soon as the process started.
constexpr int script_fd = 3;

bool private_directory(const base::string_t& directory) {
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  if (::lstat(directory.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

bool write_all(int fd, const base::string_t& text) {
  const char* data = text.c_str();
  std::size_t left = text.length();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

bool has_display() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && *display != '\0' &&
         ::access("/usr/bin/x-terminal-emulator", X_OK) == 0;
}

}  // namespace

base::string_t script_directory() {
  const base::string_t temp = data_locations::temp_path();
  if (temp.empty()) return base::string_t();
  return temp + base::string_t::format("/korvane-scripts-%u", static_cast<unsigned>(::geteuid()));
}

base::upid_t launch_script(const base::string_t& script, bool in_terminal) {
  const base::string_t directory = script_directory();
  if (directory.empty()) {
    logger().error("No temporary directory for a script");
    return base::upid_t();
  }
  return launch_script_at(directory, make_unique_name("korvane-script", base::string_t()), script,
                          in_terminal);
}

base::upid_t launch_script_at(const base::string_t& directory, const base::string_t& name,
                              const base::string_t& script, bool in_terminal) {
  if (!private_directory(directory)) {
    logger().error("The script directory is not a private directory of this user; no script run");
    return base::upid_t();
  }
  const base::string_t path = directory + "/" + name;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    logger().error("Cannot create the script file: %s", std::strerror(errno));
    return base::upid_t();
  }
  const bool written = write_all(fd, script) && ::fchmod(fd, 0500) == 0;
  struct stat made {};
  const bool known = ::fstat(fd, &made) == 0;
  ::close(fd);
  // A file open for writing cannot be run: open it again for reading, and
  // only when it is still the file just made.
  const int read_fd =
      written && known ? ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
  struct fd_closer_t {
    int fd;
    ~fd_closer_t() {
      if (fd >= 0) ::close(fd);
    }
  } closer{read_fd};
  struct stat opened {};
  if (read_fd < 0 || ::fstat(read_fd, &opened) != 0 || opened.st_ino != made.st_ino ||
      opened.st_dev != made.st_dev) {
    logger().error("Cannot write the script file: %s", std::strerror(errno));
    ::unlink(path.c_str());
    return base::upid_t();
  }

  const bool terminal = in_terminal && has_display();
  if (in_terminal && !terminal)
    logger().info("No display for a terminal; the script runs without one");
  std::string program = terminal ? "/usr/bin/x-terminal-emulator" : "/dev/fd/3";
  std::string dash_e = "-e";
  std::string script_path = "/dev/fd/3";
  char* terminal_argv[] = {program.data(), dash_e.data(), script_path.data(), nullptr};
  char* plain_argv[] = {program.data(), nullptr};

  // dup2 onto itself would keep close-on-exec: hand over a copy instead.
  const int source =
      read_fd == script_fd ? ::fcntl(read_fd, F_DUPFD_CLOEXEC, script_fd + 1) : read_fd;
  struct copy_closer_t {
    int fd, original;
    ~copy_closer_t() {
      if (fd != original && fd >= 0) ::close(fd);
    }
  } copy{source, read_fd};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, source, script_fd);
  // Whatever a library opened without close-on-exec stays behind too.
  posix_spawn_file_actions_addclosefrom_np(&actions, script_fd + 1);
  pid_t pid = 0;
  const int failed = ::posix_spawn(&pid, program.c_str(), &actions, nullptr,
                                   terminal ? terminal_argv : plain_argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // Started (or not): the name is no longer needed.
  ::unlink(path.c_str());
  if (failed != 0) {
    logger().error("Cannot start the script: %s", std::strerror(failed));
    return base::upid_t();
  }
  return base::upid_t(static_cast<std::uint32_t>(pid));
}

}  // namespace app
