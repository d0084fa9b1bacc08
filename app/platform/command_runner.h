#pragma once
// Runs the system's tools for the desktop helpers: an absolute program
// path and its arguments, never through a shell, with a bounded wait.
// Tests put a recording runner in its place (command_runner_test_util.h).

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace app {

using command_argv_t = std::vector<std::string>;

struct command_result_t {
  bool started = false;
  bool timed_out = false;  // the tool was killed at the time limit
  // The exit status; -1 when it did not start, was killed or died of a signal.
  int status = -1;
  // Standard output, at most command_output_limit bytes of it.
  std::string output;

  bool succeeded() const { return started && !timed_out && status == 0; }
};

inline constexpr std::size_t command_output_limit = 64 * 1024;

class i_command_runner_t {
 public:
  virtual ~i_command_runner_t() = default;
  // argv[0] is the program's absolute path. Standard input is /dev/null,
  // standard error goes nowhere; no descriptor of ours is inherited.
  virtual command_result_t run(const command_argv_t& argv, std::chrono::milliseconds limit) = 0;
  // Starts the program in a session of its own and does not wait for it.
  virtual bool start_detached(const command_argv_t& argv) = 0;
};

// posix_spawn over the process's own environment.
std::unique_ptr<i_command_runner_t> make_process_command_runner();

}  // namespace app
