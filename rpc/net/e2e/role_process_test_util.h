#pragma once
// Processes of the end-to-end tests: the test binary starts itself again
// (/proc/self/exe) with an environment variable naming the role the child
// plays. Lines of text go down a control pipe and come back up a result
// pipe; every wait has a deadline, and a child is killed and reaped when
// its owner goes, however the test ended.
//
// Included by tests only.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace quiver_impl::e2e {

// The variables a child finds its role and its parent by.
inline constexpr const char* role_variable = "KORVANE_E2E_ROLE";
inline constexpr const char* parent_variable = "KORVANE_E2E_PARENT";
// The child's ends of the two pipes sit at these descriptors.
inline constexpr int control_fd = 3;
inline constexpr int result_fd = 4;

using steady_t = std::chrono::steady_clock;

// Milliseconds left until `deadline` (0 once it passed).
inline int remaining_ms(steady_t::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_t::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// One end of a pipe carrying lines; owns the descriptor.
class line_fd_t {
 public:
  line_fd_t() = default;
  explicit line_fd_t(int fd) : fd_(fd) {}
  ~line_fd_t() { close(); }
  line_fd_t(line_fd_t&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)),
        buffer_(std::move(other.buffer_)),
        ended_(other.ended_) {}
  line_fd_t& operator=(line_fd_t&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = std::exchange(other.fd_, -1);
      buffer_ = std::move(other.buffer_);
      ended_ = other.ended_;
    }
    return *this;
  }

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  // The other end closed and every line was taken.
  bool ended() const { return ended_ && buffer_.find('\n') == std::string::npos; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // The line without its "\n"; false at the deadline, at end of input or on
  // an error. `wait_ms` 0 only takes what is there already.
  bool read_line(std::string& line, int wait_ms) {
    const auto deadline = steady_t::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
      const auto end = buffer_.find('\n');
      if (end != std::string::npos) {
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return true;
      }
      if (fd_ < 0) return false;
      pollfd p{fd_, POLLIN, 0};
      const int ready = ::poll(&p, 1, remaining_ms(deadline));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      char chunk[4096];
      const ssize_t got = ::read(fd_, chunk, sizeof chunk);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got == 0) ended_ = true;
      if (got <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  // The line and its "\n", whole, before the deadline.
  bool write_line(const std::string& line, int wait_ms = 5000) {
    const std::string text = line + "\n";
    const auto deadline = steady_t::now() + std::chrono::milliseconds(wait_ms);
    std::size_t done = 0;
    while (done < text.size()) {
      if (fd_ < 0) return false;
      pollfd p{fd_, POLLOUT, 0};
      const int ready = ::poll(&p, 1, remaining_ms(deadline));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0 || (p.revents & (POLLERR | POLLHUP))) return false;
      const ssize_t put = ::write(fd_, text.data() + done, text.size() - done);
      if (put < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (put <= 0) return false;
      done += static_cast<std::size_t>(put);
    }
    return true;
  }

 private:
  int fd_ = -1;
  std::string buffer_;
  bool ended_ = false;
};

// A reply line: "ok <text>" or "fail <text>".
struct reply_t {
  bool ok = false;
  std::string text;
};

inline reply_t parse_reply(const std::string& line) {
  if (line.rfind("ok", 0) == 0) return {true, line.size() > 3 ? line.substr(3) : ""};
  if (line.rfind("fail", 0) == 0) return {false, line.size() > 5 ? line.substr(5) : ""};
  return {false, "unreadable reply: " + line};
}

// The parent's handle of one child. The destructor closes the control pipe
// (the child's cue to end), waits a little, then kills and reaps it.
class role_process_t {
 public:
  static constexpr int default_wait_ms = 20000;

  role_process_t() = default;
  ~role_process_t() { stop(grace_ms_); }
  role_process_t(const role_process_t&) = delete;
  role_process_t& operator=(const role_process_t&) = delete;

  // Starts /proc/self/exe with `arguments` (after argv[0]) and the current
  // environment plus `variables`; the role variable names `role`.
  bool start(const std::string& role, const std::vector<std::string>& arguments,
             std::map<std::string, std::string> variables, std::string& error) {
    int down[2], up[2];
    if (::pipe2(down, O_CLOEXEC) != 0) return fail(error, "pipe");
    if (::pipe2(up, O_CLOEXEC) != 0) {
      ::close(down[0]);
      ::close(down[1]);
      return fail(error, "pipe");
    }
    line_fd_t child_in(lift(down[0])), child_out(lift(up[1]));
    control_ = line_fd_t(down[1]);
    results_ = line_fd_t(up[0]);
    if (!child_in.is_open() || !child_out.is_open()) return fail(error, "fcntl");

    variables[role_variable] = role;
    variables[parent_variable] = std::to_string(::getpid());
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      const std::string entry(*e);
      const auto eq = entry.find('=');
      if (eq != std::string::npos && variables.count(entry.substr(0, eq))) continue;
      env_text.push_back(entry);
    }
    for (const auto& [key, value] : variables) env_text.push_back(key + "=" + value);
    std::vector<std::string> arg_text{"/proc/self/exe"};
    arg_text.insert(arg_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv, envp;
    for (std::string& a : arg_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    // dup2 leaves the copies at 3 and 4 without close-on-exec; the sources
    // sit at 10 or above, so they never are 3 or 4 themselves.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, child_in.fd(), control_fd);
    posix_spawn_file_actions_adddup2(&actions, child_out.fd(), result_fd);
    // The child's test framework talks on stdout; only its errors matter.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
      posix_spawn_file_actions_destroy(&actions);
      return fail(error, "readlink /proc/self/exe");
    }
    self[n] = 0;
    pid_t child = 0;
    const int rc = ::posix_spawn(&child, self, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      errno = rc;
      return fail(error, "posix_spawn");
    }
    pid_ = child;
    return true;
  }

  pid_t pid() const { return pid_; }
  // How long the destructor lets the child end by itself.
  void set_grace_ms(int ms) { grace_ms_ = ms; }
  bool running() const { return pid_ > 0; }

  // The next line from the child within `wait_ms`.
  bool read_line(std::string& line, int wait_ms = default_wait_ms) {
    return results_.read_line(line, wait_ms);
  }
  bool send_line(const std::string& line) { return control_.write_line(line); }

  // Sends a command and reads its reply.
  reply_t request(const std::string& command, int wait_ms = default_wait_ms) {
    if (!send_line(command)) return {false, "cannot send \"" + command + "\""};
    std::string line;
    if (!read_line(line, wait_ms)) return {false, "no reply to \"" + command + "\" in time"};
    return parse_reply(line);
  }

  // Waits for the child's end; its exit code, 128 + signal when a signal
  // ended it, -1 when it still runs at the deadline.
  int wait_exit(int wait_ms) {
    if (pid_ <= 0) return exit_code_;
    const auto deadline = steady_t::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = 0;
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exit_code_;
      }
      if (done < 0 && errno != EINTR) {
        pid_ = 0;
        return exit_code_ = -1;
      }
      if (remaining_ms(deadline) == 0) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // SIGKILL and reap; the exit code (128 + 9 when the kill ended it).
  int kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    return wait_exit(10000);
  }

  // Closes the control pipe, gives the child `grace_ms` to end, then kills.
  int stop(int grace_ms) {
    control_.close();
    if (pid_ <= 0) return exit_code_;
    const int code = wait_exit(grace_ms);
    if (code != -1) return code;
    return kill();
  }

 private:
  static int lift(int fd) {
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return moved;
  }
  static bool fail(std::string& error, const char* what) {
    error = std::string(what) + ": " + std::strerror(errno);
    return false;
  }

  line_fd_t control_;
  line_fd_t results_;
  pid_t pid_ = 0;
  int exit_code_ = -1;
  int grace_ms_ = 3000;
};

// The child's side: its two pipes, taken over at start.
class role_channel_t {
 public:
  // The role this process was started for; empty in a plain test run.
  static std::string role() {
    const char* text = std::getenv(role_variable);
    return text ? text : "";
  }

  // Marks the pipes close-on-exec (nothing started later inherits them)
  // and ties the process's life to its parent's.
  role_channel_t() : control_(control_fd), results_(result_fd) {
    ::fcntl(control_fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(result_fd, F_SETFD, FD_CLOEXEC);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const char* parent = std::getenv(parent_variable);
    if (parent && std::to_string(::getppid()) != parent) std::_Exit(70);
  }

  // A command within `wait_ms`; false also when the parent closed the pipe.
  bool next_command(std::string& line, int wait_ms) { return control_.read_line(line, wait_ms); }
  // True once the parent closed the control pipe.
  bool parent_gone() const { return control_.ended(); }
  bool reply(bool ok, const std::string& text) {
    return results_.write_line(std::string(ok ? "ok" : "fail") + (text.empty() ? "" : " " + text));
  }
  bool say(const std::string& line) { return results_.write_line(line); }

 private:
  line_fd_t control_;
  line_fd_t results_;
};

}  // namespace quiver_impl::e2e
