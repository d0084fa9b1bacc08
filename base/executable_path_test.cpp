#include "base/executable_path.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "base/test_temp_dir.h"
#include "platform/executable.h"

namespace {

TEST(executable_path, splits_at_the_last_separator) {
  struct case_t {
    const char* path;
    const char* directory;
    const char* file_name;
  };
  const case_t cases[] = {
      {"/Applications/X.app/Contents/MacOS/X", "/Applications/X.app/Contents/MacOS", "X"},
      {"/usr/bin/korvane", "/usr/bin", "korvane"},
      {"/korvane", "", "korvane"},
      {"dir\\tool.exe", "dir", "tool.exe"},
      {"a/b\\c", "a/b", "c"},
      {"/opt/k/", "/opt/k", ""},
      {"korvane", "korvane", "korvane"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    const base::executable_path_t split{base::string_t(c.path)};
    EXPECT_STREQ(split.path().c_str(), c.path);
    EXPECT_STREQ(split.directory().c_str(), c.directory) << c.path;
    EXPECT_STREQ(split.file_name().c_str(), c.file_name) << c.path;
  }
}

TEST(executable_path, running_executable) {
  const base::executable_path_t running;
  EXPECT_EQ(std::string(running.path().c_str()), platform::executable_path());
  EXPECT_STREQ(running.file_name().c_str(), "base_test");
  EXPECT_EQ(running.directory() + "/" + running.file_name(), running.path());
}

TEST(executable_path_death, unusable_path_ends_the_process) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  base::testing::temp_dir_t dir;
  const std::string not_executable = dir / "plain";
  std::ofstream(not_executable) << "data";
  ::chmod(not_executable.c_str(), 0644);
  for (const std::string& path :
       {std::string(), std::string("/nonexistent/korvane"), not_executable}) {
    EXPECT_DEATH(
        {
          platform::set_executable_path_override(path);
          const base::executable_path_t running;
        },
        "")
        << path;
  }
}

}  // namespace
