#include "platform/small_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/root_test_util.h"

namespace {

using small_file_root_t = platform::test::test_root_t;

TEST_F(small_file_root_t, reads_up_to_the_limit_and_links_only_when_asked) {
  write("state", std::string(10000, 'x'));
  const std::string path = (root_ / "state").string();
  EXPECT_EQ(platform::read_small_file(path), std::string(10000, 'x'));
  EXPECT_EQ(platform::read_small_file(path, 5000), std::string(5000, 'x'));
  EXPECT_EQ(platform::read_small_file((root_ / "missing").string()), std::nullopt);

  std::filesystem::create_symlink(root_ / "state", root_ / "link");
  const std::string link = (root_ / "link").string();
  EXPECT_EQ(platform::read_small_file(link, 3), "xxx");
  // A state file that someone swapped for a link is not read through it.
  EXPECT_EQ(platform::read_small_file(link, 3, false), std::nullopt);
  EXPECT_EQ(platform::read_small_file(path, 3, false), "xxx");
}

TEST_F(small_file_root_t, an_owned_file_is_read_only_when_regular_own_and_small) {
  write("face", std::string(300, 'p'));
  const std::string path = (root_ / "face").string();
  const std::uint32_t me = static_cast<std::uint32_t>(::geteuid());
  EXPECT_EQ(platform::read_owned_file(path, me, 300), std::string(300, 'p'));
  EXPECT_EQ(platform::read_owned_file(path, me, 299), std::nullopt);
  EXPECT_EQ(platform::read_owned_file(path, me + 1, 300), std::nullopt);
  EXPECT_EQ(platform::read_owned_file((root_ / "missing").string(), me, 300), std::nullopt);
  std::filesystem::create_symlink(root_ / "face", root_ / "link");
  EXPECT_EQ(platform::read_owned_file((root_ / "link").string(), me, 300), std::nullopt);
  std::filesystem::create_directory(root_ / "dir");
  EXPECT_EQ(platform::read_owned_file((root_ / "dir").string(), me, 300), std::nullopt);
  // A pipe in the file's place neither hangs nor is read.
  ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(platform::read_owned_file((root_ / "pipe").string(), me, 300), std::nullopt);
}

}  // namespace
