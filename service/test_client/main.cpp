// korvane-test-client: a client process of the service tests, started as
// a program of its own. A child forked from the threaded test process
// could find a lock that another thread held at the fork (the allocator's,
// the log's) taken for ever, and hang before its first step.
//   korvane-test-client --parent=PID [--uid=N] [--hold] SCENARIO [ARGS...]
// KORVANE_ROOT and KORVANE_IPC_PREFIX name the test's root and namespace.
// Writes 'y' or 'n', the scenario's result, to standard output; with
// --hold it then stays until standard input closes. Exits 0 on 'y'.

#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "service/test_client/scenarios.h"

namespace {

struct options_t {
  long parent = -1;
  long uid = -1;
  bool hold = false;
  std::string scenario;
  std::vector<std::string> args;
};

bool parse(int argc, char** argv, options_t& options) {
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--parent=", 0) == 0) {
      options.parent = std::strtol(arg.c_str() + 9, nullptr, 10);
    } else if (arg.rfind("--uid=", 0) == 0) {
      options.uid = std::strtol(arg.c_str() + 6, nullptr, 10);
    } else if (arg == "--hold") {
      options.hold = true;
    } else {
      return false;
    }
  }
  if (i == argc || options.parent <= 0) return false;
  options.scenario = argv[i];
  options.args.assign(argv + i + 1, argv + argc);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  options_t options;
  if (!parse(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: korvane-test-client --parent=PID [--uid=N] [--hold] SCENARIO [ARGS...]\n");
    return 2;
  }
  const std::map<std::string,
                 std::function<bool(const base::string_t&, const std::vector<std::string>&)>>
      scenarios{{"relay-stranger", app::test_client::relay_stranger},
                {"user-notifications", app::test_client::user_notifications},
                {"quiet-backend", app::test_client::quiet_backend},
                {"rpc-stranger", app::test_client::rpc_stranger}};
  const auto scenario = scenarios.find(options.scenario);
  if (scenario == scenarios.end()) {
    std::fprintf(stderr, "test client: no scenario %s\n", options.scenario.c_str());
    return 2;
  }
  // Group first, while still allowed.
  if (options.uid >= 0) {
    const auto id = static_cast<uid_t>(options.uid);
    if (::setgid(id) != 0 || ::setuid(id) != 0) {
      std::perror("test client: setuid");
      return 2;
    }
  }
  // After the switch, which clears the death signal: a test that dies
  // (killed at its time-out) leaves no client behind.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != static_cast<pid_t>(options.parent)) return 2;

  const char* prefix = std::getenv("KORVANE_IPC_PREFIX");
  if (prefix == nullptr) {
    std::fprintf(stderr, "test client: KORVANE_IPC_PREFIX is not set\n");
    return 2;
  }
  const bool ok = scenario->second(base::string_t(prefix), options.args);
  const char result = ok ? 'y' : 'n';
  (void)!::write(1, &result, 1);
  if (options.hold) {
    char byte;
    ssize_t got;
    while ((got = ::read(0, &byte, 1)) > 0 || (got < 0 && errno == EINTR)) {
    }
  }
  return ok ? 0 : 1;
}
