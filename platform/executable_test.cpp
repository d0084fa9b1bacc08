/*
 * Checks executable_path() without an override: the path must be absolute, executable and the very
 * file that runs.
 */
#include "platform/executable.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(executable, path_names_this_test_binary) {
  const std::string path = platform::executable_path();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  EXPECT_TRUE(path.ends_with("/platform_test")) << path;
  EXPECT_EQ(::access(path.c_str(), R_OK | X_OK), 0) << path;

  // The same file as the one the kernel runs.
  struct stat running {
  }, named{};
  ASSERT_EQ(::stat("/proc/self/exe", &running), 0);
  ASSERT_EQ(::stat(path.c_str(), &named), 0);
  // Inode numbers are unique only within one file system, so the device is compared too.
  EXPECT_EQ(running.st_ino, named.st_ino);
  EXPECT_EQ(running.st_dev, named.st_dev);
}

}  // namespace
