#pragma once
// Processes of the test machines: started in a network namespace with an
// environment of their own, output into a log file, killed by the kernel
// when the test's thread that started them dies (PR_SET_PDEATHSIG), so a
// killed test leaves no X server or service behind. Stopped (TERM, then
// KILL) and reaped by the destructor; every wait is bounded.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/environment_test_util.h"

namespace e2e {

// A program on PATH, or in the system directories a runner's PATH may lack.
inline std::string find_program(const std::string& name) {
  const std::string found = platform::test::find_program(name);
  if (!found.empty()) return found;
  for (const char* dir : {"/usr/sbin", "/sbin"}) {
    const std::string path = std::string(dir) + "/" + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

struct spawn_t {
  std::vector<std::string> argv;  // argv[0] is the program's path
  std::vector<std::string> env;
  int netns_fd = -1;     // setns into it first; -1: the test's own namespace
  std::string log_path;  // stdout and stderr; empty: /dev/null
  int stdin_fd = -1;     // -1: /dev/null
  int stdout_fd = -1;    // -1: the log, as stderr
  int pass_fd = -1;      // given to the child as descriptor 3
  // A directory bound over `home` in a mount namespace of the child's own, so
  // what the program keeps in its user's home stays with the test machine.
  std::string home_over;
  std::string home;
  // Bound over /etc/passwd in that mount namespace: users the test made
  // exist for this process alone, never on the machine.
  std::string passwd_over;
  // The user the program runs as (group the same, no others); 0 keeps the
  // test's own.
  uid_t run_as = 0;
};

// The clock ticks a process (all its threads) has run, user and system,
// from /proc/<pid>/stat; -1 when it is gone.
inline long long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return -1;
  // The name in parentheses may hold spaces; the fields follow the last ")".
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  // Field 3 (state) is the first after the name; utime and stime are 14 and 15.
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14) utime = std::stoll(field);
    if (index == 15) stime = std::stoll(field);
  }
  return utime + stime;
}

class child_t {
 public:
  explicit child_t(const spawn_t& spec) {
    std::vector<char*> argv, envp;
    std::vector<std::string> args = spec.argv, env = spec.env;
    for (std::string& item : args) argv.push_back(item.data());
    argv.push_back(nullptr);
    for (std::string& item : env) envp.push_back(item.data());
    envp.push_back(nullptr);
    const std::string log = spec.log_path.empty() ? "/dev/null" : spec.log_path;
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const int in = spec.stdin_fd >= 0 ? spec.stdin_fd : ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t parent = ::getpid();
    // Only system calls between fork and exec: the test has threads.
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(126);
      if (spec.netns_fd >= 0 && ::setns(spec.netns_fd, CLONE_NEWNET) != 0) ::_exit(125);
      if ((!spec.home_over.empty() || !spec.passwd_over.empty()) &&
          (::unshare(CLONE_NEWNS) != 0 ||
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0))
        ::_exit(124);
      if (!spec.home_over.empty() &&
          ::mount(spec.home_over.c_str(), spec.home.c_str(), nullptr, MS_BIND, nullptr) != 0)
        ::_exit(124);
      if (!spec.passwd_over.empty() &&
          ::mount(spec.passwd_over.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0)
        ::_exit(123);
      if (spec.run_as != 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(spec.run_as) != 0 ||
            ::setuid(spec.run_as) != 0)
          ::_exit(122);
        // The change of user cleared the parent-death signal.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(126);
      }
      if (spec.pass_fd >= 0) {
        if (spec.pass_fd == 3) {
          ::fcntl(3, F_SETFD, 0);
        } else {
          ::dup2(spec.pass_fd, 3);
        }
      }
      ::dup2(in, 0);
      ::dup2(spec.stdout_fd >= 0 ? spec.stdout_fd : out, 1);
      ::dup2(out, 2);
      // A group of its own: a stop reaches what the process started, too.
      ::setpgid(0, 0);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    if (out >= 0) ::close(out);
    if (spec.stdin_fd < 0 && in >= 0) ::close(in);
  }
  ~child_t() { stop(); }
  child_t(const child_t&) = delete;
  child_t& operator=(const child_t&) = delete;

  pid_t pid() const { return pid_; }
  // Signals the process while it runs; false once it has ended. A raw
  // kill(pid()) after the end would be kill(-1): every process on the machine.
  bool signal(int number) {
    reap(0);
    return pid_ > 0 && ::kill(pid_, number) == 0;
  }
  bool running() {
    reap(0);
    return pid_ > 0;
  }
  // The exit status (waitpid's) once it ended within `ms`; nullopt while it runs.
  std::optional<int> wait_exit(int ms) {
    reap(ms);
    if (pid_ > 0) return std::nullopt;
    return status_;
  }
  // TERM, up to `grace_ms` for it to end, then KILL; the status.
  int stop(int grace_ms = 3000) {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      reap(grace_ms);
    }
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      reap(5000);
    }
    return status_;
  }
  void kill_now() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    reap(5000);
  }

 private:
  void reap(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (pid_ > 0) {
      // Looked at without reaping: while the zombie holds the pid, its group
      // id names no other process, so what the process left in its group
      // goes with it and nothing else does.
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        pid_ = -1;  // not ours to wait for any more: nothing is signalled
        return;
      }
      if (info.si_pid == pid_) {
        ::kill(-pid_, SIGKILL);
        int status = 0;
        if (::waitpid(pid_, &status, 0) == pid_) status_ = status;
        pid_ = -1;
        return;
      }
      if (std::chrono::steady_clock::now() >= end) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  pid_t pid_ = -1;
  int status_ = -1;
};

struct command_result_t {
  std::string out;  // stdout and stderr together
  int status = -1;  // waitpid's; -1 when it had to be killed
  int code() const { return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
};

// Runs a command to its end (at most `ms`), `input` on its stdin.
inline command_result_t run_command(spawn_t spec, const std::string& input = "", int ms = 20000) {
  // Named after this process, so a run that was killed leaves it to the next one.
  std::string pattern = "/tmp/korvane_e2e_" + std::to_string(::getpid()) + "_out_XXXXXX";
  char* out_pattern = pattern.data();
  const int out_fd = ::mkostemp(out_pattern, O_CLOEXEC);
  if (out_fd < 0) return {};
  ::close(out_fd);
  spec.log_path = out_pattern;
  int in_pipe[2] = {-1, -1};
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) return {};
  spec.stdin_fd = in_pipe[0];
  command_result_t result;
  {
    child_t child(spec);
    ::close(in_pipe[0]);
    if (!input.empty()) {
      // A short line fits the pipe's buffer: the write never blocks.
      [[maybe_unused]] const ssize_t wrote = ::write(in_pipe[1], input.data(), input.size());
    }
    ::close(in_pipe[1]);
    const std::optional<int> status = child.wait_exit(ms);
    if (status) result.status = *status;
  }
  std::ifstream in(out_pattern);
  std::stringstream text;
  text << in.rdbuf();
  result.out = text.str();
  ::unlink(out_pattern);
  return result;
}

}  // namespace e2e
