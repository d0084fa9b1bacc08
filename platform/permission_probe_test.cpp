#include "platform/permission_probe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/environment_test_util.h"
#include "platform/home_dir.h"
#include "platform/xvfb_test_util.h"

namespace {

using platform::permission_t;

TEST(permission_probe, a_display_that_answers_grants_screen_and_input) {
  platform::test::xvfb_server_t server("640x480x24");
  if (!server.running()) GTEST_SKIP() << server.problem();
  platform::i_permission_probe_t& probe = platform::system_permission_probe();
  EXPECT_TRUE(probe.granted(permission_t::screen_recording));
  EXPECT_TRUE(probe.granted(permission_t::accessibility));
}

TEST(permission_probe, without_a_display_screen_and_input_are_denied) {
  platform::test::scoped_env_t no_display("DISPLAY", std::nullopt);
  platform::i_permission_probe_t& probe = platform::system_permission_probe();
  EXPECT_FALSE(probe.granted(permission_t::screen_recording));
  EXPECT_FALSE(probe.granted(permission_t::accessibility));
  platform::test::scoped_env_t nobody_there("DISPLAY", std::string(":9999"));
  EXPECT_FALSE(probe.granted(permission_t::screen_recording));
}

TEST(permission_probe, files_need_a_readable_home_unless_root) {
  char pattern[] = "/tmp/korvane-probe-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string home = pattern;
  platform::set_home_dir_source([&](const std::string&) { return home; });
  platform::set_process_identity_override(platform::process_identity_t{1000, 1000});
  platform::i_permission_probe_t& probe = platform::system_permission_probe();
  EXPECT_TRUE(probe.granted(permission_t::full_disk_access));
  platform::set_home_dir_source([&](const std::string&) { return home + "/missing"; });
  EXPECT_FALSE(probe.granted(permission_t::full_disk_access));
  platform::set_process_identity_override(platform::process_identity_t{0, 0});
  EXPECT_TRUE(probe.granted(permission_t::full_disk_access));
  platform::set_process_identity_override(std::nullopt);
  platform::set_home_dir_source(nullptr);
  ::rmdir(home.c_str());
}

}  // namespace
