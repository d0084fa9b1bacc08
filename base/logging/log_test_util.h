#pragma once
// Helpers of the logging tests (included by tests only): a private temporary directory and a
// log path pointed into it for the duration of a test.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/files/temp_dir_test_util.h"
#include "base/logging/log_file.h"
#include "base/logging/logger.h"

namespace base::test {

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);

// Installs the process's log file and points it at a file of its own.
class log_fixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string contents() const { return read_file(path_); }

  temp_dir_t dir_;
  std::string path_;

 private:
  string_t previous_path_;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

inline void log_fixture::SetUp() {
  ASSERT_FALSE(dir_.path().empty());
  install_log_file(false);
  previous_path_ = log_path();
  path_ = dir_ / "test.trace";
  set_log_path(string_t(path_.c_str()));
}

inline void log_fixture::TearDown() {
  set_log_path(previous_path_);
  set_max_log_level(log_info);
  set_log_process_role("");
}

}  // namespace base::test
