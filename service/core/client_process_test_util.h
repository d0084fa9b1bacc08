#pragma once
// A client process for a test that has threads of its own: the test client
// program (korvane-test-client) runs one of its scenarios as the user the
// test names, in the test's root and IPC namespace. A child forked from
// such a test could find a lock another thread held at the fork taken for
// ever; a program started afresh holds none.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ipc/ipc_test_util.h"
#include "app/startup/startup_test_util.h"
#include "base/strings/string.h"

namespace app::test {

class client_process_t {
 public:
  // `scenario`: its name and words; as `uid` when set, else as this
  // process's user. With `hold` the client stays, its links closed, until
  // released.
  client_process_t(const std::filesystem::path& root, const base::string_t& prefix,
                   std::optional<std::uint32_t> uid, const std::vector<std::string>& scenario,
                   bool hold = false) {
    int answer[2];
    int input[2];
    if (::pipe2(answer, O_CLOEXEC) != 0) return;
    if (::pipe2(input, O_CLOEXEC) != 0) {
      ::close(answer[0]);
      ::close(answer[1]);
      return;
    }
    std::vector<std::string> args{"--parent=" + std::to_string(::getpid())};
    if (uid) args.push_back("--uid=" + std::to_string(*uid));
    if (hold) args.emplace_back("--hold");
    args.insert(args.end(), scenario.begin(), scenario.end());
    process_ = std::make_unique<role_process_t>(root.string(), prefix.c_str(), args, input[0],
                                                std::vector<std::string>(), answer[1],
                                                KORVANE_TEST_CLIENT);
    ::close(answer[1]);
    ::close(input[0]);
    answer_fd_ = answer[0];
    input_fd_ = input[1];
  }
  ~client_process_t() {
    process_.reset();
    for (const int fd : {answer_fd_, input_fd_})
      if (fd >= 0) ::close(fd);
  }
  client_process_t(const client_process_t&) = delete;
  client_process_t& operator=(const client_process_t&) = delete;

  bool started() const { return process_ && process_->pid() > 0; }
  // The scenario's result; false when the client ended without one or took
  // longer than `wait_ms`.
  bool result(int wait_ms = 10000) {
    if (!answered_ && started()) {
      answer_ = read_answer(answer_fd_, wait_ms);
      answered_ = true;
    }
    return answer_;
  }
  // Lets a held client end; its exit code once it did within `wait_ms`, -1
  // otherwise.
  int release(int wait_ms = 10000) {
    if (input_fd_ >= 0) ::close(input_fd_);
    input_fd_ = -1;
    return process_ ? process_->wait_exit(wait_ms) : -1;
  }

 private:
  std::unique_ptr<role_process_t> process_;
  int answer_fd_ = -1;
  int input_fd_ = -1;
  bool answered_ = false;
  bool answer_ = false;
};

}  // namespace app::test
