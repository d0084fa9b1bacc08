#pragma once
// A command runner for tests: records every line it is given and answers
// from a script of results, then with success and no output.

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "app/platform/command_runner.h"

namespace app::testing {

class recording_runner_t final : public i_command_runner_t {
 public:
  command_result_t run(const command_argv_t& argv, std::chrono::milliseconds limit) override {
    std::lock_guard<std::mutex> hold(lock_);
    lines_.push_back(argv);
    limits_.push_back(limit);
    if (answers_.empty()) return ok("");
    command_result_t answer = answers_.front();
    answers_.pop_front();
    return answer;
  }
  bool start_detached(const command_argv_t& argv) override {
    std::lock_guard<std::mutex> hold(lock_);
    detached_.push_back(argv);
    return true;
  }

  void answer(command_result_t result) {
    std::lock_guard<std::mutex> hold(lock_);
    answers_.push_back(std::move(result));
  }
  static command_result_t ok(std::string output) {
    command_result_t result;
    result.started = true;
    result.status = 0;
    result.output = std::move(output);
    return result;
  }
  static command_result_t failed(int status) {
    command_result_t result;
    result.started = true;
    result.status = status;
    return result;
  }

  std::vector<command_argv_t> lines() {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
  }
  std::vector<std::chrono::milliseconds> limits() {
    std::lock_guard<std::mutex> hold(lock_);
    return limits_;
  }
  std::vector<command_argv_t> detached() {
    std::lock_guard<std::mutex> hold(lock_);
    return detached_;
  }

 private:
  std::mutex lock_;
  std::deque<command_result_t> answers_;
  std::vector<command_argv_t> lines_;
  std::vector<std::chrono::milliseconds> limits_;
  std::vector<command_argv_t> detached_;
};

}  // namespace app::testing
