#include "app/platform/tool_output.h"

#include <gtest/gtest.h>

#include <chrono>

#include "app/platform/command_runner_test_util.h"

namespace {

using namespace std::chrono_literals;
using app::testing::recording_runner_t;

app::command_result_t timed_out() {
  app::command_result_t result;
  result.started = true;
  result.timed_out = true;
  return result;
}

TEST(tool_output, each_form_answers_a_failure_its_own_way) {
  struct row_t {
    const char* name;
    app::command_result_t answer;
    std::optional<std::string> output;
    std::string output_within;
    int status;
  };
  const row_t rows[] = {
      {"success", recording_runner_t::ok("a\nb\n"), "a\nb\n", "a\nb\n", 0},
      {"exit 3", recording_runner_t::failed(3), std::nullopt, "", 3},
      {"not started", app::command_result_t{}, std::nullopt, "", -1},
      {"killed at the limit", timed_out(), std::nullopt, "", -1},
  };
  const app::command_argv_t argv{"/usr/bin/tool", "-B", "x"};
  for (const row_t& row : rows) {
    recording_runner_t runner;
    for (int i = 0; i < 3; ++i) runner.answer(row.answer);
    EXPECT_EQ(app::tool_output(runner, argv), row.output) << row.name;
    EXPECT_EQ(app::tool_output_within(runner, argv, 4s), row.output_within) << row.name;
    EXPECT_EQ(app::tool_status(runner, argv), row.status) << row.name;
    const std::vector<std::chrono::milliseconds> limits{app::tool_wait_limit, 4s,
                                                        app::tool_wait_limit};
    EXPECT_EQ(runner.limits(), limits) << row.name;
    EXPECT_EQ(runner.lines(), std::vector<app::command_argv_t>(3, argv)) << row.name;
  }
}

TEST(tool_output, a_real_tool_that_runs_over_is_killed_and_answers_empty) {
  const auto runner = app::make_process_command_runner();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(app::tool_output_within(*runner, {"/bin/sleep", "60"}, 200ms), "");
  // Well before the tool would have ended by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  // More output than a pipe holds does not stall the tool; it is kept up
  // to the limit.
  const std::optional<std::string> big =
      app::tool_output(*runner, {"/bin/sh", "-c", "head -c 200000 /dev/zero | tr '\\0' x"});
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(big->size(), app::command_output_limit);
  EXPECT_EQ(app::tool_status(*runner, {"/bin/sh", "-c", "exit 7"}), 7);
  EXPECT_EQ(app::tool_output(*runner, {"/bin/sh", "-c", "echo hi; exit 1"}), std::nullopt);
}

}  // namespace
