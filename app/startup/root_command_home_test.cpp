// A korvane command run as root while another user sits at the console,
// through the real executable: the user's home stays the user's, and the
// user's own korvane still sets up (and logs) there afterwards.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/startup/startup_test_util.h"
#include "e2e/child_test_util.h"

namespace app {
namespace {

std::string text_of(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A uid the system has no password entry for, so only the test's own
// password file knows it.
uid_t unused_uid() {
  uid_t uid = 61300;
  while (uid < 62000 && ::getpwuid(uid) != nullptr) ++uid;
  return uid;
}

class root_command_home_t : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run korvane as root and as a user";
    uid_ = unused_uid();
    ASSERT_LT(uid_, 62000u);
    const passwd* root_entry = ::getpwuid(0);
    ASSERT_NE(root_entry, nullptr);
    root_home_ = root_entry->pw_dir;

    root_ = dir_.path();
    ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
    test::prepare_process_root(root_);
    ::chmod((root_ / "tmp").c_str(), 01777);
    // Bound over root's home in the children's mount namespace: root's own
    // files stay in the test's directory.
    std::filesystem::create_directories(root_ / "roothome");
    user_home_ = root_ / "home/carol";
    for (const std::filesystem::path& dir :
         {user_home_, root_ / "run/user" / std::to_string(uid_)}) {
      std::filesystem::create_directories(dir);
      ASSERT_EQ(::chown(dir.c_str(), uid_, uid_), 0);
      ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
    }
    passwd_ = root_ / "passwd";
    std::ofstream(passwd_) << text_of("/etc/passwd") << "carol:x:" << uid_ << ":" << uid_
                           << "::" << user_home_.string() << ":/bin/sh\n";
    ASSERT_EQ(::chmod(passwd_.c_str(), 0644), 0);
    // logind's record of a desktop session of carol's at the console.
    std::filesystem::create_directories(root_ / "run/systemd/seats");
    std::filesystem::create_directories(root_ / "run/systemd/sessions");
    std::ofstream(root_ / "run/systemd/seats/seat0") << "ACTIVE=c1\nACTIVE_UID=" << uid_ << "\n";
    std::ofstream(root_ / "run/systemd/sessions/c1")
        << "UID=" << uid_ << "\nUSER=carol\nCLASS=user\n";
  }

  // Runs korvane to its end as root (run_as 0) or as carol; what it printed.
  std::string run(const std::vector<std::string>& args, uid_t run_as, int& status) {
    e2e::spawn_t spec;
    spec.argv.push_back(KORVANE_EXECUTABLE);
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.env = test::sanitizer_environment();
    const std::string home = run_as == 0 ? root_home_ : user_home_.string();
    spec.env.insert(spec.env.end(),
                    {"KORVANE_ROOT=" + root_.string(), "KORVANE_IPC_PREFIX=" + prefix_,
                     "LANG=C.UTF-8", "PATH=/usr/bin:/bin", "HOME=" + home,
                     "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (root_ / "no-bus").string()});
    spec.home_over = (root_ / "roothome").string();
    spec.home = root_home_;
    spec.passwd_over = passwd_.string();
    spec.run_as = run_as;
    const std::filesystem::path log = root_ / ("out" + std::to_string(runs_++));
    spec.log_path = log.string();
    e2e::child_t child(spec);
    status = child.wait_exit(60000).value_or(-1);
    return text_of(log);
  }

  base::test::temp_dir_t dir_;
  std::filesystem::path root_;
  std::filesystem::path user_home_;
  std::filesystem::path passwd_;
  std::string root_home_;
  std::string prefix_ = "rh" + std::to_string(::getpid());
  uid_t uid_ = 0;
  int runs_ = 0;
};

TEST_F(root_command_home_t, a_root_command_leaves_the_console_users_folder_to_the_user) {
  int status = -1;
  for (const char* option : {"--get-id", "--get-status"}) {
    const std::string out = run({option}, 0, status);
    ASSERT_TRUE(WIFEXITED(status)) << option << ": " << out;
    EXPECT_NE(out.find("SERVICE_NOT_RUNNING"), std::string::npos) << option << ": " << out;
  }
  // Root's files went to root's own home; carol's has nothing of root's.
  EXPECT_TRUE(std::filesystem::exists(root_ / "roothome/.korvane/user.conf"));
  EXPECT_FALSE(std::filesystem::exists(user_home_ / ".korvane"));

  // Carol's own korvane makes her folder and its log there: nobody may
  // write the machine's log directory but root.
  const std::string out = run({"--version"}, uid_, status);
  ASSERT_TRUE(WIFEXITED(status)) << out;
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  EXPECT_EQ(out.find("can't create trace file"), std::string::npos) << out;
  EXPECT_TRUE(std::filesystem::exists(user_home_ / ".korvane/korvane.trace")) << out;
  std::error_code failed;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(user_home_ / ".korvane", failed)) {
    struct stat info {};
    ASSERT_EQ(::lstat(entry.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, uid_) << entry.path();
  }
  EXPECT_FALSE(failed) << failed.message();
}

}  // namespace
}  // namespace app
