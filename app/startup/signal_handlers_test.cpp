#include "app/startup/signal_handlers.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/startup/startup_test_util.h"
#include "base/files/temp_dir_test_util.h"

namespace app {
namespace {

// The test binary runs again as a child that installs the handlers and
// then does what KORVANE_SIGNAL_CHILD names.
constexpr const char* role_variable = "KORVANE_SIGNAL_CHILD";

int run_child(const std::string& role, const std::string& log_path) {
  std::string filter = "--gtest_filter=signal_handlers.child_role";
  std::string self = "/proc/self/exe";
  char* argv[] = {self.data(), filter.data(), nullptr};
  std::string role_env = std::string(role_variable) + "=" + role;
  std::string log_env = "KORVANE_SIGNAL_LOG=" + log_path;
  std::vector<std::string> env = test::sanitizer_environment();
  env.push_back(role_env);
  env.push_back(log_env);
  std::vector<char*> envp;
  for (std::string& item : env) envp.push_back(item.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(signal_handlers, child_role) {
  const char* role = std::getenv(role_variable);
  if (role == nullptr) GTEST_SKIP() << "only as a child of the other tests";
  install_signal_handlers(open_crash_log(std::getenv("KORVANE_SIGNAL_LOG")));
  const std::string what = role;
  if (what == "abort") std::abort();
  if (what == "segv") ::raise(SIGSEGV);
  if (what == "children") {
    // Exit 0 once every child was reaped by the handler, not by us.
    for (int i = 0; i < 3; ++i) {
      pid_t pid = -1;
      char program[] = "/bin/true";
      char* argv[] = {program, nullptr};
      if (::posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) std::_Exit(2);
    }
    for (int round = 0; round < 200; ++round) {
      if (::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD) std::_Exit(0);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::_Exit(3);
  }
  if (what == "pipe") {
    int ends[2];
    if (::pipe(ends) != 0) std::_Exit(2);
    ::close(ends[0]);
    const bool refused = ::write(ends[1], "x", 1) < 0 && errno == EPIPE;
    std::_Exit(refused ? 0 : 3);
  }
  std::_Exit(4);
}

TEST(signal_handlers, a_crash_leaves_its_call_stack_and_dies_of_the_signal) {
  const struct {
    const char* role;
    int signal;
    const char* header;
  } cases[] = {
      {"abort", SIGABRT, "*** crash: abort, call stack:"},
      {"segv", SIGSEGV, "*** crash: segmentation fault, call stack:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role);
    base::test::temp_dir_t dir;
    const std::string log = dir / "crash.trace";
    const int status = run_child(c.role, log);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);
    const std::string text = read_file(log);
    const std::size_t header = text.find(c.header);
    const std::size_t footer = text.find("*** end of call stack");
    ASSERT_NE(header, std::string::npos) << text;
    ASSERT_NE(footer, std::string::npos) << text;
    // Frames lie between the two, one per line.
    EXPECT_GE(std::count(text.begin() + header, text.begin() + footer, '\n'), 3) << text;
  }
}

TEST(signal_handlers, children_are_reaped_and_broken_pipes_do_not_kill) {
  base::test::temp_dir_t dir;
  for (const char* role : {"children", "pipe"}) {
    const int status = run_child(role, dir / "unused.trace");
    ASSERT_TRUE(WIFEXITED(status)) << role << " " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << role;
  }
}

}  // namespace
}  // namespace app
