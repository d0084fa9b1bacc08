// Where a user's named objects live, and that a directory another user made
// or could write in is never taken for it.

#include "platform/object_home.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/root_test_util.h"

namespace platform {
namespace {

constexpr std::uint32_t user = 65534;
constexpr std::uint32_t other = 65533;

class object_home_test : public test::test_root_t {
 protected:
  void SetUp() override {
    test_root_t::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as several users";
    share_with_other_users();
  }

  // Runs `body` in a child as `uid`; its result.
  static bool as_user(std::uint32_t uid, const std::function<bool()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const bool ok = ::setgid(uid) == 0 && ::setuid(uid) == 0 && body();
      ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
  }

  static mode_t mode_of(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
};

TEST_F(object_home_test, each_user_gets_a_directory_only_it_can_fill) {
  // Root's is open to be read, and nobody else makes anything in it.
  const object_home_t mine = object_home(0);
  ASSERT_EQ(mine.path, (root_ / "run/korvane").string()) << mine.problem;
  EXPECT_EQ(mode_of(mine.path), 0755u);
  EXPECT_TRUE(as_user(user, [&] {
    return object_home(0).path == mine.path &&
           ::mkdir((mine.path + "/planted").c_str(), 0700) != 0 && errno == EACCES;
  }));
  // A user without a runtime directory: its own in the shared one, 0700.
  const std::string fallback = (root_ / "tmp/korvane-65534").string();
  EXPECT_TRUE(as_user(user, [&] { return object_home(user).path == fallback; }));
  EXPECT_EQ(mode_of(fallback), 0700u);
  EXPECT_EQ(object_home(user).path, fallback);
  // With one, the directory is made inside it.
  const std::filesystem::path runtime = root_ / "run/user/65533";
  std::filesystem::create_directories(runtime);
  ASSERT_EQ(::chown(runtime.c_str(), other, other), 0);
  ::chmod(runtime.c_str(), 0700);
  EXPECT_TRUE(
      as_user(other, [&] { return object_home(other).path == (runtime / "korvane").string(); }));
  // Root looks another user's up and never makes it.
  std::filesystem::remove_all(runtime / "korvane");
  const object_home_t missing = object_home(other);
  EXPECT_TRUE(missing.path.empty());
  EXPECT_FALSE(std::filesystem::exists(runtime / "korvane"));
}

TEST_F(object_home_test, a_directory_another_user_took_first_is_refused_with_the_reason) {
  struct case_t {
    const char* what;
    // Done as root before the user looks for its directory.
    std::function<void(const std::string& path)> plant;
    const char* reason;
  };
  const case_t cases[] = {
      {"made by another user",
       [](const std::string& path) {
         ::mkdir(path.c_str(), 0777);
         (void)!::chown(path.c_str(), other, other);
       },
       "belongs to user 65533"},
      {"a link to another user's directory",
       [this](const std::string& path) {
         const std::string target = (root_ / "elsewhere").string();
         ::mkdir(target.c_str(), 0777);
         (void)!::chown(target.c_str(), user, user);
         (void)!::symlink(target.c_str(), path.c_str());
       },
       "is no directory"},
      {"the user's, but writable by all",
       [](const std::string& path) {
         ::mkdir(path.c_str(), 0777);
         ::chmod(path.c_str(), 0777);
         (void)!::chown(path.c_str(), user, user);
       },
       "writable by other users"},
      {"the user's, but open to others' reading",
       [](const std::string& path) {
         ::mkdir(path.c_str(), 0755);
         ::chmod(path.c_str(), 0755);
         (void)!::chown(path.c_str(), user, user);
       },
       "is open to other users"},
      {"a plain file", [](const std::string& path) { ::close(::creat(path.c_str(), 0600)); },
       "is no directory"},
  };
  const std::string path = (root_ / "tmp/korvane-65534").string();
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(path);
    std::filesystem::remove_all(root_ / "elsewhere");
    c.plant(path);
    const std::string reason = c.reason;
    EXPECT_TRUE(as_user(user, [&] {
      const object_home_t home = object_home(user);
      return home.path.empty() && home.problem.find(reason) != std::string::npos &&
             home.problem.find("made by another user?") != std::string::npos;
    }));
  }
}

TEST_F(object_home_test, a_runtime_directory_of_another_owner_is_not_used) {
  const std::filesystem::path runtime = root_ / "run/user/65534";
  std::filesystem::create_directories(runtime);
  ASSERT_EQ(::chown(runtime.c_str(), other, other), 0);
  EXPECT_TRUE(as_user(user, [&] {
    const object_home_t home = object_home(user);
    return home.path.empty() && home.problem.find("belongs to user 65533") != std::string::npos;
  }));
}

TEST_F(object_home_test, private_directories_are_the_users_own_and_closed) {
  EXPECT_TRUE(as_user(user, [] {
    const object_home_t dir = private_object_directory("kv_gevt");
    struct stat st {};
    return !dir.path.empty() && ::lstat(dir.path.c_str(), &st) == 0 &&
           (st.st_mode & 07777) == 0700 && st.st_uid == user &&
           private_object_directory("../up").path.empty();
  }));
}

}  // namespace
}  // namespace platform
