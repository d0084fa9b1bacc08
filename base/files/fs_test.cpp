#include "base/files/fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "base/files/temp_dir_test_util.h"

namespace base {
namespace {

class fs_test : public ::testing::Test {
 protected:
  void write_file(const std::string& path) { std::ofstream(path) << "x"; }
  static bool is_dir(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }
  test::temp_dir_t dir_;
};

TEST_F(fs_test, make_directories_creates_missing_parents_owner_only) {
  const std::string leaf = dir_ / "a/b/c";
  EXPECT_EQ(make_directories(string_t(leaf.c_str())), io_ok);
  struct stat info;
  ASSERT_EQ(::stat(leaf.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  ASSERT_EQ(::stat((dir_ / "a/b").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Again: already there.
  EXPECT_EQ(make_directories(string_t(leaf.c_str())), io_ok);
}

TEST_F(fs_test, make_directories_results) {
  write_file(dir_ / "f");
  ASSERT_EQ(::mkdir((dir_ / "d").c_str(), 0700), 0);
  struct case_t {
    std::string path;
    io_result_t expected;
  };
  const case_t cases[] = {
      {"/korvane-no-such-top-level-dir", io_invalid_path},  // below the root: never created
      {"relative-name", io_invalid_path},
      {"", io_invalid_path},
      {dir_ / "f/x", io_no_such_directory},  // a regular file in the way (ENOTDIR)
      {dir_ / "f", io_ok},                   // an existing file of the same name
      {dir_ / "d", io_ok},
      {dir_ / "d/", io_ok},
  };
  for (const case_t& c : cases) {
    EXPECT_EQ(make_directories(string_t(c.path.c_str())), c.expected) << c.path;
  }
  EXPECT_FALSE(is_dir("/korvane-no-such-top-level-dir"));
  EXPECT_FALSE(is_dir("relative-name"));
}

TEST_F(fs_test, make_directories_of_relative_path_needs_existing_first_component) {
  // The first component of a relative path is never created.
  char old_cwd[4096];
  ASSERT_NE(::getcwd(old_cwd, sizeof old_cwd), nullptr);
  ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
  EXPECT_EQ(make_directories(string_t("top/sub")), io_invalid_path);
  EXPECT_FALSE(is_dir(dir_ / "top"));
  ASSERT_EQ(::mkdir((dir_ / "top").c_str(), 0700), 0);
  EXPECT_EQ(make_directories(string_t("top/sub/leaf")), io_ok);
  EXPECT_TRUE(is_dir(dir_ / "top/sub/leaf"));
  ASSERT_EQ(::chdir(old_cwd), 0);
}

TEST_F(fs_test, file_exists_only_for_non_directories) {
  write_file(dir_ / "file");
  EXPECT_TRUE(file_exists(string_t((dir_ / "file").c_str())));
  EXPECT_FALSE(file_exists(string_t(dir_.path().c_str())));
  EXPECT_FALSE(file_exists(string_t((dir_ / "missing").c_str())));
}

TEST_F(fs_test, delete_file_and_remove_directory) {
  write_file(dir_ / "file");
  ASSERT_EQ(::mkdir((dir_ / "empty").c_str(), 0700), 0);
  EXPECT_EQ(delete_file(string_t((dir_ / "file").c_str())), io_ok);
  EXPECT_FALSE(file_exists(string_t((dir_ / "file").c_str())));
  EXPECT_EQ(delete_file(string_t((dir_ / "file").c_str())), io_file_not_found);
  EXPECT_EQ(remove_directory(string_t((dir_ / "empty").c_str())), io_ok);
  EXPECT_FALSE(is_dir(dir_ / "empty"));
  EXPECT_EQ(remove_directory(string_t((dir_ / "empty").c_str())), io_file_not_found);
  write_file(dir_ / "plain");
  EXPECT_EQ(remove_directory(string_t((dir_ / "plain").c_str())), io_no_such_directory);
}

class flock_guard_test : public fs_test {
 protected:
  void SetUp() override {
    const std::string path = dir_ / "lock";
    // Two open file descriptions: flock locks of one exclude the other.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    other_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd_, 0);
    ASSERT_GE(other_, 0);
  }
  void TearDown() override {
    ::close(fd_);
    ::close(other_);
  }
  // Whether the other description could take the lock now (and gives it back).
  bool other_can_lock() {
    if (::flock(other_, LOCK_EX | LOCK_NB) != 0) return false;
    ::flock(other_, LOCK_UN);
    return true;
  }
  int fd_ = -1;
  int other_ = -1;
};

TEST_F(flock_guard_test, holds_exclusive_lock_for_its_scope) {
  {
    flock_guard_t guard(fd_);
    EXPECT_EQ(guard.result(), 0);
    EXPECT_EQ(guard.error(), 0);
    EXPECT_FALSE(other_can_lock());
    guard.relock();
    EXPECT_EQ(guard.result(), 0);
    EXPECT_FALSE(other_can_lock());
  }
  EXPECT_TRUE(other_can_lock());
}

TEST_F(flock_guard_test, replaces_a_shared_lock_of_the_descriptor) {
  ASSERT_EQ(::flock(fd_, LOCK_SH), 0);
  {
    flock_guard_t guard(fd_);
    EXPECT_EQ(guard.result(), 0);
    EXPECT_EQ(::flock(other_, LOCK_SH | LOCK_NB), -1);  // exclusive now
  }
  EXPECT_TRUE(other_can_lock());
}

TEST_F(flock_guard_test, closed_descriptor_records_ebadf) {
  int closed = ::dup(fd_);
  ASSERT_GE(closed, 0);
  ::close(closed);
  flock_guard_t guard(closed);
  EXPECT_EQ(guard.result(), -1);
  EXPECT_EQ(guard.error(), EBADF);
  guard.relock();
  EXPECT_EQ(guard.result(), -1);
  EXPECT_EQ(guard.error(), EBADF);
}

TEST_F(flock_guard_test, relock_takes_the_lock_on_a_reopened_descriptor) {
  int fd = ::dup(fd_);
  ::close(fd);
  {
    flock_guard_t guard(fd);
    ASSERT_EQ(guard.result(), -1);
    // The number becomes valid again, as after the log writer reopened its
    // file.
    ASSERT_EQ(::dup2(fd_, fd), fd);
    guard.relock();
    EXPECT_EQ(guard.result(), 0);
    EXPECT_EQ(guard.error(), 0);
    EXPECT_FALSE(other_can_lock());
  }
  EXPECT_TRUE(other_can_lock());
  ::close(fd);
}

}  // namespace
}  // namespace base
