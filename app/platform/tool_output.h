#pragma once
// A tool's standard output or exit status in one call, over the injected
// runner: fixed argv, a bounded wait, the tool killed when it runs over.

#include <chrono>
#include <optional>
#include <string>

#include "app/platform/command_runner.h"

namespace app {

// Long enough for any tool the program runs; a hung one still ends.
inline constexpr std::chrono::milliseconds tool_wait_limit{std::chrono::seconds(60)};

// The output of a tool that exited with 0; none when it did not.
std::optional<std::string> tool_output(i_command_runner_t& runner, const command_argv_t& argv,
                                       std::chrono::milliseconds limit = tool_wait_limit);

// The same for a caller that asks for a time-out: the empty text when the
// tool failed, ran over `limit` or did not start.
std::string tool_output_within(i_command_runner_t& runner, const command_argv_t& argv,
                               std::chrono::milliseconds limit);

// The exit status; -1 when it did not start, ran over or died of a signal.
int tool_status(i_command_runner_t& runner, const command_argv_t& argv,
                std::chrono::milliseconds limit = tool_wait_limit);

}  // namespace app
