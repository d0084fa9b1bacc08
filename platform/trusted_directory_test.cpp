#include "platform/trusted_directory.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/trim.h"

namespace {

TEST(directory_of, every_shape_of_path) {
  const struct {
    const char* path;
    const char* directory;
  } cases[] = {
      {"name", "."},   {"/name", "/"},    {"/a/b/name", "/a/b"},
      {"a/name", "a"}, {"/a/b/", "/a/b"}, {"", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::directory_of(c.path), c.directory) << c.path;
}

TEST(trusted_directory, owner_and_mode_rule) {
  const uid_t me = ::geteuid();
  const uid_t other = me == 0 ? 65534 : me + 1;
  const struct {
    mode_t mode;
    uid_t owner;
    uid_t expected_owner;
    bool trusted;
  } cases[] = {
      {S_IFDIR | 0700, me, me, true},
      {S_IFDIR | 0755, 0, me, true},       // root's directories are trusted by all
      {S_IFDIR | 0755, other, me, false},  // someone else's
      {S_IFDIR | 0775, me, me, false},     // group may swap entries
      {S_IFDIR | 0777, me, me, false},     // everybody may
      {S_IFDIR | 01777, 0, me, true},      // sticky: others keep to their own entries
      {S_IFREG | 0600, me, me, false},     // no directory
  };
  for (const auto& c : cases) {
    struct stat info {};
    info.st_mode = c.mode;
    info.st_uid = c.owner;
    EXPECT_EQ(platform::is_trusted_directory(info, c.expected_owner), c.trusted)
        << std::oct << c.mode << std::dec << " owner " << c.owner;
  }
}

TEST(trusted_directory, reads_the_directory_at_a_path) {
  char pattern[] = "/tmp/korvane_trusted_XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  EXPECT_TRUE(platform::is_trusted_directory(dir, ::geteuid()));
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  EXPECT_FALSE(platform::is_trusted_directory(dir, ::geteuid()));
  EXPECT_FALSE(platform::is_trusted_directory(dir + "/missing", ::geteuid()));
  std::filesystem::remove_all(dir);
}

TEST(trim_blanks, c_locale_white_space_on_both_ends) {
  EXPECT_EQ(platform::trim_blanks(" \t\r\n\v\fa b\f\v\n\r\t "), "a b");
  EXPECT_EQ(platform::trim_blanks("plain"), "plain");
  EXPECT_EQ(platform::trim_blanks(" \n "), "");
  EXPECT_EQ(platform::trim_blanks(""), "");
}

}  // namespace
