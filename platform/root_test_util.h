#pragma once
// For tests: a file-system root of the test's own. KORVANE_ROOT points at
// it while the test runs, so every platform::system_path lands inside it;
// it is removed with everything in it afterwards.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/paths.h"

namespace platform::test {

class test_root_t : public ::testing::Test {
 protected:
  // A derived TearDown that does not call this one would leave the root in
  // /tmp: the test fails for it. An entry a member of a derived fixture added
  // after the TearDown (members go after it) goes now that they are gone.
  ~test_root_t() override {
    if (root_.empty()) return;
    EXPECT_TRUE(torn_down_) << "the TearDown of the test's root " << root_ << " was not called";
    if (!torn_down_) ::unsetenv("KORVANE_ROOT");
    std::error_code failed;
    if (std::filesystem::exists(root_, failed)) remove_root();
  }

  void SetUp() override {
    char pattern[] = "/tmp/korvane_root_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    // Without the seam a root test would reach the machine's real files.
    ASSERT_TRUE(::geteuid() != 0 || platform::root_seam_enabled())
        << "configure with -DKORVANE_ROOT_SEAM=ON to run the tests as root";
    ::setenv("KORVANE_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("KORVANE_ROOT");
    torn_down_ = true;
    // A test skipped before its SetUp made the root has none.
    if (!root_.empty()) remove_root();
  }

  // Lets other users in, as the real file system does: the root open to
  // reading and a shared temporary directory (where a user without a
  // runtime directory keeps its objects).
  void share_with_other_users() {
    ::chmod(root_.c_str(), 0755);
    std::filesystem::create_directories(root_ / "tmp");
    ::chmod((root_ / "tmp").c_str(), 01777);
  }

  // A file below the root with the text, its directories made as needed.
  void write(const std::string& relative, const std::string& text) {
    const std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  // A link to a directory, as /sys is made of.
  void link_directory(const std::string& relative, const std::string& target) {
    const std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::create_directory_symlink(target, path);
  }

  std::filesystem::path root_;

 private:
  bool torn_down_ = false;

  void remove_root() {
    // A thread or child of the test may still add an entry while the tree
    // goes (the removal then fails on a directory not empty): try again.
    for (int tries = 0; tries < 50; ++tries) {
      std::error_code failed;
      std::filesystem::remove_all(root_, failed);
      if (!failed && !std::filesystem::exists(root_, failed)) break;
      ::usleep(20000);
    }
  }
};

}  // namespace platform::test
