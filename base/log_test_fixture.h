#pragma once
// Helpers of the logging tests (included by tests only): a private temporary directory and a
// log path pointed into it for the duration of a test.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "base/log_file.h"
#include "base/logger.h"

namespace base::test {

// A fresh directory below /tmp, removed with its files afterwards.
class temp_dir_t {
 public:
  temp_dir_t();
  ~temp_dir_t();
  const std::string& path() const { return path_; }
  std::string file(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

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

inline void remove_tree(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (dir != nullptr) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      std::string child = path + "/" + name;
      struct stat st {};
      if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        remove_tree(child);
      } else {
        unlink(child.c_str());
      }
    }
    closedir(dir);
  }
  rmdir(path.c_str());
}

inline temp_dir_t::temp_dir_t() {
  char pattern[] = "/tmp/korvane_log_XXXXXX";
  const char* made = mkdtemp(pattern);
  path_ = made != nullptr ? made : "";
}

inline temp_dir_t::~temp_dir_t() {
  if (!path_.empty()) remove_tree(path_);
}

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
  path_ = dir_.file("test.trace");
  set_log_path(string_t(path_.c_str()));
}

inline void log_fixture::TearDown() {
  set_log_path(previous_path_);
  set_max_log_level(log_info);
  set_log_process_role("");
}

}  // namespace base::test
