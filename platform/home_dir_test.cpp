/*
 * Checks the home look-ups, the choice of recordings folder and the process identity, first
 * against the real system and then through the test seams. The seams are process-wide, so the
 * tests that set one clear it again before they end.
 */
#include "platform/home_dir.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

TEST(home_dir, user_database_answers_for_known_and_unknown_users) {
  const passwd* root = ::getpwuid(0);
  ASSERT_NE(root, nullptr);
  // Copied because getpwuid returns static storage that a later look-up may overwrite.
  const std::string root_home = root->pw_dir;
  EXPECT_EQ(platform::home_directory_of_user(root->pw_name), root_home);
  EXPECT_EQ(platform::home_directory_of_user("korvane-no-such-user"), "");
  EXPECT_EQ(platform::home_directory_of_user(""), "");
  EXPECT_FALSE(platform::home_directory().empty());
}

TEST(home_dir, seam_answers_both_look_ups) {
  // The empty name marks the process's own user, so one function can show which of the two
  // look-ups called it.
  platform::set_home_dir_source([](const std::string& user) {
    return user.empty() ? std::string("/self") : "/home/" + user;
  });
  EXPECT_EQ(platform::home_directory(), "/self");
  EXPECT_EQ(platform::home_directory_of_user("bob"), "/home/bob");
  platform::set_home_dir_source(nullptr);
  EXPECT_NE(platform::home_directory_of_user("bob"), "/home/bob");
}

TEST(home_dir, movies_folder_is_movies_when_present_else_videos) {
  // mkdtemp replaces the X characters in place, so this must be a writable array and not a pointer
  // to a literal.
  char pattern[] = "/tmp/korvane_home_XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string home = pattern;
  // The new directory is empty, which shows that Videos is the answer even when that folder does
  // not exist.
  EXPECT_EQ(platform::movies_directory(home), home + "/Videos");
  ::mkdir((home + "/Movies").c_str(), 0700);
  EXPECT_EQ(platform::movies_directory(home), home + "/Movies");
  std::filesystem::remove_all(home);
}

TEST(home_dir, identity_override_replaces_the_effective_ids) {
  const platform::process_identity_t real = platform::process_identity();
  EXPECT_EQ(real.uid, ::geteuid());
  EXPECT_EQ(real.gid, ::getegid());
  // Two different ids reveal a mix-up of user and group.
  platform::set_process_identity_override(platform::process_identity_t{4321, 8765});
  EXPECT_EQ(platform::process_identity().uid, 4321u);
  EXPECT_EQ(platform::process_identity().gid, 8765u);
  EXPECT_FALSE(platform::runs_as_root());
  platform::set_process_identity_override(platform::process_identity_t{0, 0});
  EXPECT_TRUE(platform::runs_as_root());
  platform::set_process_identity_override(std::nullopt);
  EXPECT_EQ(platform::process_identity().uid, ::geteuid());
}

}  // namespace
