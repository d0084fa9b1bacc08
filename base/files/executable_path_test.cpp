#include "base/files/executable_path.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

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
  // The dying child runs this body again from the start, so anything made
  // here would be left behind by it: the unexecutable file is one that every
  // process has already (mode 0444, not even root may execute it).
  const std::string not_executable = "/proc/self/status";
  struct stat st {};
  ASSERT_EQ(::stat(not_executable.c_str(), &st), 0);
  ASSERT_TRUE(S_ISREG(st.st_mode));
  ASSERT_EQ(st.st_mode & 0111, 0u);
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
