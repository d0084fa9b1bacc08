#pragma once
// For tests: a private X server (Xvfb) on a free display number, started by
// the test itself, with DISPLAY pointing at it while the object lives.
// Where Xvfb is not installed the object says so and the test skips.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/child_process_test_util.h"
#include "platform/environment_test_util.h"

extern char** environ;

namespace platform::test {

// The display (":N") an Xvfb started with -displayfd writes to `fd` once it
// accepts connections; empty when none came within 10 s.
inline std::string read_display(int fd) {
  std::string number;
  for (int round = 0; round < 100 && number.find('\n') == std::string::npos; ++round) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 100) <= 0) continue;
    char buffer[32];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  if (number.find('\n') == std::string::npos) return {};
  return ":" + number.substr(0, number.find('\n'));
}

class xvfb_server_t {
 public:
  // `screen` as Xvfb's -screen argument, e.g. "1366x768x24"; a non-empty
  // `second_screen` adds screen 1 (display ":N.1"); `extra` arguments go
  // last (e.g. "-extension", "RANDR").
  explicit xvfb_server_t(const std::string& screen, const std::string& second_screen = "",
                         const std::vector<std::string>& extra = {}) {
    if (const char* old = std::getenv("DISPLAY")) old_display_ = old;
    const std::string program = find_program("Xvfb");
    if (program.empty()) {
      problem_ = "Xvfb is not installed (Debian package xvfb)";
      return;
    }
    int fds[2];
    if (::pipe(fds) != 0) {
      problem_ = "no pipe";
      return;
    }
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string fd_text = std::to_string(fds[1]);
    std::vector<const char*> argv = {program.c_str(), "-displayfd", fd_text.c_str(),
                                     "-screen",       "0",          screen.c_str()};
    if (!second_screen.empty()) {
      argv.insert(argv.end(), {"-screen", "1", second_screen.c_str()});
    }
    argv.insert(argv.end(), {"-nolisten", "tcp", "-noreset"});
    for (const std::string& argument : extra) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    pid_ = start_child_dying_with_parent(program.c_str(), const_cast<char* const*>(argv.data()),
                                         environ, false);
    const int rc = pid_ > 0 ? 0 : -1;
    ::close(fds[1]);
    if (rc != 0) {
      pid_ = -1;
      ::close(fds[0]);
      problem_ = "Xvfb could not be started";
      return;
    }
    display_ = read_display(fds[0]);
    ::close(fds[0]);
    if (display_.empty()) {
      problem_ = "Xvfb did not report a display";
      return;
    }
    ::setenv("DISPLAY", display_.c_str(), 1);
  }

  ~xvfb_server_t() {
    if (old_display_) {
      ::setenv("DISPLAY", old_display_->c_str(), 1);
    } else {
      ::unsetenv("DISPLAY");
    }
    if (pid_ > 0) {
      // A server that does not end on the polite signal within ten seconds
      // is killed, so a test never hangs on its own X server.
      ::kill(pid_, SIGTERM);
      int status = 0;
      for (int round = 0; round < 200; ++round) {
        if (::waitpid(pid_, &status, WNOHANG) != 0) return;
        ::usleep(50000);
      }
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  xvfb_server_t(const xvfb_server_t&) = delete;
  xvfb_server_t& operator=(const xvfb_server_t&) = delete;

  bool running() const { return !display_.empty(); }
  // Why it does not run.
  const std::string& problem() const { return problem_; }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string problem_;
  std::optional<std::string> old_display_;
};

}  // namespace platform::test
