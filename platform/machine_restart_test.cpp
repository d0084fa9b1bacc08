#include "platform/machine_restart.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/root_test_util.h"

namespace platform {
namespace {

class machine_restart_test : public test::test_root_t {
 protected:
  void TearDown() override {
    ::unsetenv("KORVANE_RESTART_RECORD");
    test::test_root_t::TearDown();
  }
  std::string recorded() {
    std::ifstream in(root_ / "restarts");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(machine_restart_test, a_test_root_records_each_restart_with_its_account) {
  ::setenv("KORVANE_RESTART_RECORD", "/restarts", 1);
  ASSERT_TRUE(restart_machine(""));
  ASSERT_TRUE(restart_machine("alice"));
  EXPECT_EQ(recorded(), "restart -\nrestart alice\n");
  struct stat facts {};
  ASSERT_EQ(::stat((root_ / "restarts").c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0600u);
}

TEST_F(machine_restart_test, without_the_record_or_outside_the_root_nothing_restarts) {
  // No session manager here: refused.
  EXPECT_FALSE(restart_machine(""));
  // A record that is not an absolute path inside the root is not taken.
  ::setenv("KORVANE_RESTART_RECORD", "restarts", 1);
  EXPECT_FALSE(restart_machine(""));
  // Honoured only below a test's root.
  ::setenv("KORVANE_RESTART_RECORD", "/restarts", 1);
  ::unsetenv("KORVANE_ROOT");
  EXPECT_FALSE(restart_machine(""));
  ::setenv("KORVANE_ROOT", root_.c_str(), 1);
  EXPECT_EQ(recorded(), "");
}

}  // namespace
}  // namespace platform
