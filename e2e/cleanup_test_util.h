#pragma once
// Clean-up that must happen even when the test is interrupted (Ctrl-C, a
// TERM from a runner, a closed output pipe): commands prepared beforehand
// and run from the signal handler with fork and execve only, which a
// handler may call. The machines' processes need none of this: they die
// with the test (PR_SET_PDEATHSIG). A SIGKILL leaves the namespaces and
// roots to the next run, which removes those of dead runs.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace e2e {

class signal_cleanup_t {
 public:
  // Registers a command (argv[0] an absolute path) for a fatal signal; the
  // slot, for `drop`, or -1 when full.
  static int add(const std::vector<std::string>& argv) {
    install();
    for (int slot = 0; slot < max_commands; ++slot) {
      command_t& c = commands()[slot];
      bool expected = false;
      if (!c.claimed.compare_exchange_strong(expected, true)) continue;
      std::size_t used = 0;
      int count = 0;
      for (const std::string& arg : argv) {
        if (count == max_args || used + arg.size() + 1 > sizeof c.text) break;
        std::memcpy(c.text + used, arg.c_str(), arg.size() + 1);
        c.argv[count++] = c.text + used;
        used += arg.size() + 1;
      }
      c.argv[count] = nullptr;
      c.armed.store(true);
      return slot;
    }
    return -1;
  }
  // The command is no longer needed (its owner cleaned up the normal way).
  static void drop(int slot) {
    if (slot < 0 || slot >= max_commands) return;
    commands()[slot].armed.store(false);
    commands()[slot].claimed.store(false);
  }

 private:
  static constexpr int max_commands = 16;
  static constexpr int max_args = 7;
  struct command_t {
    std::atomic<bool> claimed{false};
    std::atomic<bool> armed{false};
    char text[512] = {};
    char* argv[max_args + 1] = {};
  };
  static command_t* commands() {
    static command_t table[max_commands];
    return table;
  }

  static void install() {
    static std::atomic<bool> done{false};
    if (done.exchange(true)) return;
    commands();  // made before any handler can run
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::sigaction(sig, &action, nullptr);
  }

  static void on_signal(int sig) {
    static std::atomic<bool> running{false};
    if (!running.exchange(true)) {
      char* no_env[] = {nullptr};
      for (int slot = 0; slot < max_commands; ++slot) {
        command_t& c = commands()[slot];
        if (!c.armed.load()) continue;
        const pid_t pid = ::fork();
        if (pid == 0) {
          ::execve(c.argv[0], c.argv, no_env);
          ::_exit(127);
        }
        if (pid > 0) ::waitpid(pid, nullptr, 0);
      }
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
  }
};

}  // namespace e2e
