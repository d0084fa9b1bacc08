#pragma once
// Runs the real korvane executable in a file system of its own
// (KORVANE_ROOT) and collects what it printed, its status and its log.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/files/temp_dir_test_util.h"

extern char** environ;

namespace app::test {

struct run_result_t {
  std::string out;
  std::string err;
  int status = -1;  // as waitpid gives it
  bool exited() const { return WIFEXITED(status); }
  int code() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
};

// The sanitizers' settings of this process, for a child started with a
// clean environment.
inline std::vector<std::string> sanitizer_environment() {
  std::vector<std::string> kept;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string item = *entry;
    if (item.rfind("ASAN_", 0) == 0 || item.rfind("UBSAN_", 0) == 0 ||
        item.rfind("TSAN_", 0) == 0) {
      kept.push_back(item);
    }
  }
  return kept;
}

// The low byte of a status the program returns: all a parent on Linux sees.
constexpr int seen_status(int status) { return status & 0xff; }

// Until both ends close, at most 30 s.
inline void read_both(int out_fd, int err_fd, run_result_t& result, pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_ends = 2;
  while (open_ends > 0 && std::chrono::steady_clock::now() < deadline) {
    // A signal (SIGCHLD of another child, with a handler an earlier test of
    // the binary left) cuts the wait short: not a reason to stop reading.
    if (::poll(fds, 2, 1000) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        fds[i].fd = -1;
        --open_ends;
      }
    }
  }
  if (open_ends > 0) ::kill(pid, SIGKILL);
}

// Runs `command` (found through PATH) with the sanitizers' settings, a C
// locale, a plain PATH and `env`; `input` is its standard input (empty:
// /dev/null). Collects what it printed and its status.
inline run_result_t run_command(const std::vector<std::string>& command,
                                const std::vector<std::string>& env,
                                const std::string& input = std::string()) {
  std::vector<std::string> parts = command;
  std::vector<char*> argv;
  for (std::string& part : parts) argv.push_back(part.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_storage = sanitizer_environment();
  env_storage.insert(env_storage.end(), {"LANG=C.UTF-8", "PATH=/usr/bin:/bin:/usr/sbin:/sbin"});
  env_storage.insert(env_storage.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (std::string& item : env_storage) envp.push_back(item.data());
  envp.push_back(nullptr);

  int out_pipe[2];
  int err_pipe[2];
  int in_pipe[2];
  run_result_t result;
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return result;
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return result;
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) return result;
  // Small inputs fit the pipe, so they are written before the start.
  if (!input.empty()) (void)!::write(in_pipe[1], input.data(), input.size());
  ::close(in_pipe[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (spawned == 0) {
    read_both(out_pipe[0], err_pipe[0], result, pid);
    ::waitpid(pid, &result.status, 0);
  }
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  return result;
}

class korvane_root_t {
 public:
  korvane_root_t() {
    for (const char* dir : {"/etc", "/var", "/var/log", "/tmp"}) {
      ::mkdir((dir_.path() + dir).c_str(), 0755);
    }
    ::chmod((dir_.path() + "/tmp").c_str(), 01777);
  }

  const std::string& path() const { return dir_.path(); }
  std::string log_path() const { return dir_.path() + "/var/log/korvane.trace"; }
  std::string log() const {
    std::ifstream in(log_path());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // `prefix` runs before the executable (e.g. prlimit with its options).
  run_result_t run(const std::vector<std::string>& args,
                   const std::vector<std::string>& prefix = {}) const {
    std::vector<std::string> command = prefix;
    command.emplace_back(KORVANE_EXECUTABLE);
    command.insert(command.end(), args.begin(), args.end());
    // A namespace of its own: a service of the machine is never found.
    return run_command(command, {"KORVANE_ROOT=" + dir_.path(), "KORVANE_IPC_PREFIX=" + prefix_});
  }

 private:
  base::test::temp_dir_t dir_;
  std::string prefix_ = "kr" + std::to_string(::getpid()) + "x" + std::to_string(next_number());

  static int next_number() {
    static std::atomic<int> counter{0};
    return counter.fetch_add(1);
  }
};

// The directories a role process needs below the test's root.
inline void prepare_process_root(const std::filesystem::path& root) {
  for (const char* dir : {"etc", "var/log", "var/lib", "tmp"}) {
    std::filesystem::create_directories(root / dir);
  }
  std::error_code ignored;
  std::filesystem::create_directory_symlink("/proc", root / "proc", ignored);
}

// The real korvane executable started with `args` in the test's root and
// IPC namespace; killed when the test lets go of it.
class role_process_t {
 public:
  role_process_t(const std::string& root, const std::string& prefix,
                 const std::vector<std::string>& args, int stdin_fd = -1,
                 const std::vector<std::string>& extra_env = {}, int stdout_fd = -1,
                 const std::string& executable = KORVANE_EXECUTABLE, int stderr_fd = -1)
      : root_(root) {
    std::vector<std::string> env = sanitizer_environment();
    env.insert(env.end(), {"KORVANE_ROOT=" + root, "KORVANE_IPC_PREFIX=" + prefix, "LANG=C.UTF-8",
                           "PATH=/usr/bin:/bin"});
    // A bus address that leads nowhere: with none, the desktop bus library
    // forks a bus launcher from this many-threaded process, and under the
    // sanitizers that child can hang for ever on the allocator's lock.
    env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + root + "/no-session-bus");
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> envp;
    for (std::string& item : env) envp.push_back(item.data());
    envp.push_back(nullptr);
    // `executable`: the program, or a link to it under another name.
    std::vector<std::string> argv_storage{executable};
    argv_storage.insert(argv_storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& item : argv_storage) argv.push_back(item.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
    if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
    if (stderr_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stderr_fd, 2);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~role_process_t() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  role_process_t(const role_process_t&) = delete;
  role_process_t& operator=(const role_process_t&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int number) const {
    if (pid_ > 0) ::kill(pid_, number);
  }
  // The exit status once it ended within `ms`; -1 while it runs.
  int wait_exit(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (pid_ > 0) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        status_ = status;
        break;
      }
      if (std::chrono::steady_clock::now() > end) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 1000 + WTERMSIG(status_);
  }
  std::string log() const {
    std::ifstream in(root_ + "/var/log/korvane.trace");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Waits (bounded) until the shared log holds `text`.
  bool log_shows(const std::string& text, int ms = 10000) const {
    for (int waited = 0; waited <= ms; waited += 20) {
      if (log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  std::string root_;
  pid_t pid_ = -1;
  int status_ = 0;
};

}  // namespace app::test
