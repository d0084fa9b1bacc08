#include "platform/small_file.h"

#include <gtest/gtest.h>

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

}  // namespace
