#include "base/files/path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files/temp_dir_test_util.h"

namespace base {
namespace {

TEST(path_test, append_puts_one_separator_between_components) {
  struct case_t {
    const char* path;
    const char* component;
    const char* expected;
  };
  const case_t cases[] = {
      {"", "a", "/a"},      {"/", "a", "/a"},      {"/x", "a", "/x/a"}, {"/x/", "a", "/x/a"},
      {"/x", "/a", "/x/a"}, {"/x/", "/a", "/x/a"}, {"", "/a", "/a"},    {"rel", "a/b", "rel/a/b"},
  };
  for (const case_t& c : cases) {
    path_t path{string_t(c.path)};
    path.append(string_t(c.component));
    EXPECT_EQ(path.str(), string_t(c.expected)) << c.path << " + " << c.component;
  }
}

TEST(path_test, append_chains) {
  path_t path(string_t("/var"));
  path.append(string_t("log")).append(string_t("x.trace"));
  EXPECT_EQ(path.str(), string_t("/var/log/x.trace"));
}

TEST(path_test, create_directories) {
  test::temp_dir_t dir;
  path_t path(string_t(dir.path().c_str()));
  path.append(string_t("a")).append(string_t("b"));
  EXPECT_EQ(path.create_directories(), io_ok);
  struct stat info;
  ASSERT_EQ(::stat(path.str().c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(path_test, create_directories_of_a_single_name_creates_nothing) {
  test::temp_dir_t dir;
  char old_cwd[4096];
  ASSERT_NE(::getcwd(old_cwd, sizeof old_cwd), nullptr);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  EXPECT_EQ(path_t(string_t("single")).create_directories(), io_invalid_path);
  struct stat info;
  EXPECT_NE(::stat("single", &info), 0);
  ASSERT_EQ(::chdir(old_cwd), 0);
}

}  // namespace
}  // namespace base
