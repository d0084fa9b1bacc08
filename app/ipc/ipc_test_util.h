#pragma once
// Helpers of the IPC tests: a file-system root and a key prefix of the
// test's own (so tests run side by side), the program version the names
// are made from, and forked children that run a body and report.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "base/strings/string.h"
#include "platform/root_test_util.h"

namespace app::test {

// The uid the tests of other users switch to.
inline constexpr std::uint32_t other_uid = 65534;

class ipc_test_t : public platform::test::test_root_t {
 protected:
  void SetUp() override {
    test_root_t::SetUp();
    // Children of other users reach the objects root shares.
    share_with_other_users();
    // The kernel's process facts are read through the root.
    link_directory("proc", "/proc");
    // The pid alone can repeat within a long run, and a table left by an
    // earlier process of the same pid would look alive: add random bits.
    static std::atomic<int> counter{0};
    char salt[8];
    std::snprintf(salt, sizeof salt, "%06x", std::random_device()() & 0xFFFFFFu);
    prefix_ = base::string_t(
        ("kv" + std::to_string(::getpid()) + "x" + std::to_string(counter.fetch_add(1)) + salt)
            .c_str());
  }

  base::string_t prefix_;
};

// True when a 'y' comes through `fd` within `wait_ms`; false on another
// byte, the end of the pipe or the time.
inline bool read_answer(int fd, int wait_ms) {
  // A signal (a reaper's SIGCHLD left by an in-process service) cuts a
  // poll short: wait again for what is left of the time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  pollfd entry{fd, POLLIN, 0};
  int ready = -1;
  for (int tries = 0; tries < 1000; ++tries) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    ready = ::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (ready >= 0 || errno != EINTR) break;
  }
  char byte = 'n';
  return ready == 1 && ::read(fd, &byte, 1) == 1 && byte == 'y';
}

// A forked child that runs `body`, tells the parent the body's result
// through a pipe and then waits until it is killed or `release`d. Between
// the fork and its end the child has only the thread that forked: in a test
// process with threads of its own, a lock one of them held (the
// allocator's, the log's) stays taken in the child for ever, so such a test
// starts a program instead (korvane-test-client).
class child_t {
 public:
  explicit child_t(const std::function<bool()>& body, bool hold = true) {
    int ready[2];
    int release[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      const char result = body() ? 'y' : 'n';
      (void)!::write(ready[1], &result, 1);
      if (hold) {
        char byte;
        (void)!::read(release[0], &byte, 1);
      }
      ::_exit(result == 'y' ? 0 : 1);
    }
    ::close(ready[1]);
    ::close(release[0]);
    ready_fd_ = ready[0];
    release_fd_ = release[1];
  }
  ~child_t() {
    kill();
    if (ready_fd_ >= 0) ::close(ready_fd_);
  }
  child_t(const child_t&) = delete;
  child_t& operator=(const child_t&) = delete;

  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
  // The body's result; false when the child ended or took longer than
  // `wait_ms` (10 s unless told).
  bool result(int wait_ms = 10000) {
    if (!answered_) {
      answer_ = read_answer(ready_fd_, wait_ms);
      answered_ = true;
    }
    return answer_;
  }
  // Lets the child end on its own; gives its exit code.
  int release() {
    if (release_fd_ >= 0) ::close(release_fd_);
    release_fd_ = -1;
    return reap();
  }
  // SIGKILL, then reaped.
  void kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    reap();
    if (release_fd_ >= 0) ::close(release_fd_);
    release_fd_ = -1;
  }

 private:
  int reap() {
    if (pid_ <= 0) return -1;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  pid_t pid_ = -1;
  int ready_fd_ = -1;
  int release_fd_ = -1;
  bool answered_ = false;
  bool answer_ = false;
};

// In a child: become the other user (group first, while still allowed).
inline bool become_other_user() { return ::setgid(other_uid) == 0 && ::setuid(other_uid) == 0; }

}  // namespace app::test
