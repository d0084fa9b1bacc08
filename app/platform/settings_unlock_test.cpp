#include "app/platform/settings_unlock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/ipc/ipc_test_util.h"
#include "platform/process_info.h"

namespace app {
namespace {

class settings_unlock_test : public test::ipc_test_t {
 protected:
  void SetUp() override {
    ipc_test_t::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "the grants are root's";
  }
  std::filesystem::path grant_of(std::uint32_t pid) const {
    return root_ / "run" / "korvane" / "unlocks" / std::to_string(pid);
  }
  // A grant file as somebody could leave it: `start` as its text.
  void plant(std::uint32_t pid, const std::string& start, unsigned mode, std::uint32_t owner) {
    std::filesystem::create_directories(grant_of(pid).parent_path());
    ::chmod(grant_of(pid).parent_path().parent_path().c_str(), 0755);
    ::chmod(grant_of(pid).parent_path().c_str(), 0700);
    std::filesystem::remove(grant_of(pid));
    std::ofstream(grant_of(pid)) << start;
    ASSERT_EQ(::chmod(grant_of(pid).c_str(), mode), 0);
    ASSERT_EQ(::chown(grant_of(pid).c_str(), owner, owner), 0);
  }
};

TEST_F(settings_unlock_test, a_grant_holds_for_its_process_of_its_user_only) {
  test::child_t child([] { return test::become_other_user(); });
  ASSERT_TRUE(child.result());
  const std::uint32_t pid = child.pid();
  EXPECT_FALSE(holds_settings_unlock(pid));

  std::string error;
  // The asking user is not the process's.
  EXPECT_FALSE(grant_settings_unlock(pid, test::other_uid - 1, error));
  EXPECT_FALSE(holds_settings_unlock(pid));
  ASSERT_TRUE(grant_settings_unlock(pid, test::other_uid, error)) << error;
  EXPECT_TRUE(holds_settings_unlock(pid));
  EXPECT_FALSE(holds_settings_unlock(static_cast<std::uint32_t>(::getpid())));
  EXPECT_FALSE(holds_settings_unlock(0));
  struct stat st {};
  ASSERT_EQ(::stat(grant_of(pid).c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // Its process ended: the pid holds nothing, and the next grant clears it.
  child.kill();
  EXPECT_FALSE(holds_settings_unlock(pid));
  const std::uint32_t self = static_cast<std::uint32_t>(::getpid());
  ASSERT_TRUE(grant_settings_unlock(self, 0, error)) << error;
  EXPECT_FALSE(std::filesystem::exists(grant_of(pid)));
  EXPECT_TRUE(holds_settings_unlock(self));
}

// What a process finds under its pid counts only when root made it for
// this very process.
TEST_F(settings_unlock_test, a_grant_of_an_earlier_process_or_not_roots_alone_holds_nothing) {
  const std::uint32_t self = static_cast<std::uint32_t>(::getpid());
  const std::optional<platform::process_stat_t> stat = platform::process_stat(self);
  ASSERT_TRUE(stat);
  const std::string start = std::to_string(stat->start_time);
  struct case_t {
    const char* what;
    std::string text;
    unsigned mode;
    std::uint32_t owner;
    bool holds;
  };
  const case_t cases[] = {
      {"root's own", start, 0600, 0, true},
      {"an earlier process of the pid", std::to_string(stat->start_time + 1), 0600, 0, false},
      {"no number", start + "x", 0600, 0, false},
      {"readable by others", start, 0644, 0, false},
      {"another user's", start, 0600, test::other_uid, false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    plant(self, c.text, c.mode, c.owner);
    EXPECT_EQ(holds_settings_unlock(self), c.holds);
  }
  // A link in its place is not followed.
  std::filesystem::remove(grant_of(self));
  const std::filesystem::path elsewhere = root_ / "elsewhere";
  std::ofstream(elsewhere) << start;
  ::chmod(elsewhere.c_str(), 0600);
  std::filesystem::create_symlink(elsewhere, grant_of(self));
  EXPECT_FALSE(holds_settings_unlock(self));
}

}  // namespace
}  // namespace app
