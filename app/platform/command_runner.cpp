#include "app/platform/command_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "base/logging/logger.h"
#include "base/process/child_reservations.h"

extern char** environ;

namespace app {

namespace {

base::logger_t& logger() {
  static base::logger_t log("external_commands");
  return log;
}

struct fd_t {
  int fd = -1;
  ~fd_t() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

std::vector<char*> c_argv(const command_argv_t& argv) {
  std::vector<char*> out;
  out.reserve(argv.size() + 1);
  for (const std::string& arg : argv) out.push_back(const_cast<char*>(arg.c_str()));
  out.push_back(nullptr);
  return out;
}

// Spawns with stdin from /dev/null, stdout to `out_fd` (or /dev/null when
// negative), stderr to /dev/null and SIGPIPE at its default; -1 on failure.
pid_t spawn(const command_argv_t& argv, int out_fd, bool new_session) {
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/') {
    logger().error("A tool needs an absolute path");
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The tool starts with default signal handling whatever ours blocks.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (new_session) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attributes, flags);
  std::vector<char*> args = c_argv(argv);
  pid_t pid = -1;
  const int failed =
      ::posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    logger().error("Cannot start %s: %s", argv[0].c_str(), strerrorname_np(failed));
    return -1;
  }
  return pid;
}

class process_command_runner_t final : public i_command_runner_t {
 public:
  command_result_t run(const command_argv_t& argv, std::chrono::milliseconds limit) override {
    command_result_t result;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      logger().error("No pipe for %s: %s", argv.empty() ? "" : argv[0].c_str(),
                     strerrorname_np(errno));
      return result;
    }
    fd_t reader{ends[0]};
    fd_t writer{ends[1]};
    // The process's reapers leave this child to this wait.
    pid_t pid = -1;
    {
      base::spawn_pending_t pending;
      pid = spawn(argv, writer.fd, false);
      if (pid > 0 && !base::reserve_child(pid))
        logger().warning("No reservation left for %s", argv[0].c_str());
    }
    writer.reset();
    if (pid < 0) return result;
    struct release_t {
      pid_t pid;
      ~release_t() {
        base::release_child(pid);
        // Children a reaper left behind meanwhile get their pass.
        ::raise(SIGCHLD);
      }
    } release{pid};
    result.started = true;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto left_ms = [&] {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      return left.count() < 0 ? 0 : static_cast<int>(left.count());
    };
    // Output until the tool closes it or the time is up.
    char buffer[4096];
    while (reader.fd >= 0) {
      pollfd wanted{reader.fd, POLLIN, 0};
      const int ready = ::poll(&wanted, 1, left_ms());
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      const ssize_t got = ::read(reader.fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        reader.reset();
        break;
      }
      const std::size_t room = command_output_limit - result.output.size();
      result.output.append(buffer, std::min(room, static_cast<std::size_t>(got)));
    }
    // Then its exit, in steps, within the same limit.
    int status = 0;
    for (;;) {
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid) break;
      if (done < 0 && errno != EINTR) {
        logger().error("Lost %s: %s", argv[0].c_str(), strerrorname_np(errno));
        return result;
      }
      if (left_ms() == 0) {
        logger().error("%s did not end in time; killed", argv[0].c_str());
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        result.timed_out = true;
        return result;
      }
      ::poll(nullptr, 0, std::min(left_ms(), 10));
    }
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
  }

  bool start_detached(const command_argv_t& argv) override {
    const pid_t pid = spawn(argv, -1, true);
    if (pid < 0) return false;
    // Reaped whenever it ends (a role process's own reaper may come first);
    // the process may end before it.
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return true;
  }
};

}  // namespace

std::unique_ptr<i_command_runner_t> make_process_command_runner() {
  return std::make_unique<process_command_runner_t>();
}

}  // namespace app
