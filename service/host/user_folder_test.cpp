#include "service/host/user_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/files/temp_dir_test_util.h"

namespace app {
namespace {

constexpr uid_t other_uid = 65534;

struct stat info_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

TEST(user_folder, missing_folders_are_made_owner_only_for_the_user) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand folders over";
  base::test::temp_dir_t dir;
  const std::string folder = dir.path() + "/a/b/c";
  std::string error;
  ASSERT_TRUE(make_user_folder(folder, other_uid, other_uid, error)) << error;
  for (const char* step : {"/a", "/a/b", "/a/b/c"}) {
    SCOPED_TRACE(step);
    const struct stat info = info_of(dir.path() + step);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, other_uid);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }
  // Made once, found again.
  EXPECT_TRUE(make_user_folder(folder, other_uid, other_uid, error)) << error;
}

TEST(user_folder, links_files_and_folders_of_others_stop_the_walk) {
  base::test::temp_dir_t dir;
  const std::string root = dir.path();
  const uid_t self = ::geteuid();
  const uid_t stranger = self == 0 ? other_uid : 0;
  // A link planted where the folder goes, pointing at a folder the walker
  // would otherwise fill: it must be neither followed nor written.
  std::filesystem::create_directories(root + "/target");
  std::filesystem::create_directory_symlink(root + "/target", root + "/link");
  std::filesystem::create_directory_symlink(root + "/target", root + "/mid");
  {
    std::FILE* file = std::fopen((root + "/file").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
  }
  std::filesystem::create_directories(root + "/foreign");
  const bool can_chown = self == 0;
  if (can_chown) {
    ASSERT_EQ(::chown((root + "/foreign").c_str(), stranger, stranger), 0);
  }

  struct case_t {
    const char* name;
    std::string path;
    bool applies;
  } cases[] = {
      {"final link", root + "/link", true},
      {"link on the way", root + "/mid/sub", true},
      {"file on the way", root + "/file/sub", true},
      {"another user's folder", root + "/foreign/sub", can_chown},
      {"another user's folder at the end", root + "/foreign", can_chown},
      {"climbing", root + "/target/../x", true},
      {"relative", "relative/x", true},
  };
  for (const case_t& c : cases) {
    if (!c.applies) continue;
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(make_user_folder(c.path, self, static_cast<gid_t>(-1), error));
    EXPECT_FALSE(error.empty());
  }
  EXPECT_TRUE(std::filesystem::is_empty(root + "/target"));
  EXPECT_FALSE(std::filesystem::exists(root + "/foreign/sub"));
  EXPECT_FALSE(std::filesystem::exists(root + "/x"));
}

}  // namespace
}  // namespace app
