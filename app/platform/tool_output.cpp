#include "app/platform/tool_output.h"

namespace app {

std::optional<std::string> tool_output(i_command_runner_t& runner, const command_argv_t& argv,
                                       std::chrono::milliseconds limit) {
  command_result_t result = runner.run(argv, limit);
  if (!result.succeeded()) return std::nullopt;
  return std::move(result.output);
}

std::string tool_output_within(i_command_runner_t& runner, const command_argv_t& argv,
                               std::chrono::milliseconds limit) {
  return tool_output(runner, argv, limit).value_or(std::string());
}

int tool_status(i_command_runner_t& runner, const command_argv_t& argv,
                std::chrono::milliseconds limit) {
  const command_result_t result = runner.run(argv, limit);
  return result.started && !result.timed_out ? result.status : -1;
}

}  // namespace app
