// The configuration host with the real profile manager: the built-in
// layers' older keys become profile keys, and a service's first start
// carries its files' older settings into the profiles once.

#include <gtest/gtest.h>

#include <string>

#include "config/locations/data_locations_test_util.h"
#include "config/store/config_host.h"
#include "config/store/config_test_util.h"
#include "service/security/permission_profiles.h"

namespace app {
namespace {

class config_host_profiles_test : public config_test::root_fixture_t {
 protected:
  void SetUp() override {
    root_fixture_t::SetUp();
    as_user();
    ASSERT_TRUE(set_up(config_test::frontend, false));
    ::mkdir((home_ + "/.korvane").c_str(), 0700);
  }
  void TearDown() override {
    for (const char* name : {"system.conf", "service.conf", "user.conf"}) {
      config_test::forget_file_mutex(path(name));
    }
    root_fixture_t::TearDown();
  }
  std::string path(const char* name) const { return home_ + "/.korvane/" + name; }
};

TEST_F(config_host_profiles_test, a_service_start_migrates_the_older_settings_once) {
  config_test::write_text(path("system.conf"),
                          "tq.security.hear_audio=false\ntq.security.vpn=false\n");
  config_test::write_text(path("service.conf"), "tq.tqnet.pwd_hash=aa11\ntq.tqnet.pwd_salt=bb22\n");
  {
    config_host_t host(config_flags_user_service, permission_profiles_factory());
    permission_profiles_t profiles(host.provider());
    const permission_profile_t fallback = profiles.load_profile("_default");
    EXPECT_FALSE(fallback.is_permission_on(permission_audio));
    EXPECT_FALSE(fallback.is_permission_on(permission_vpn));
    EXPECT_TRUE(fallback.is_permission_on(permission_input));
    EXPECT_TRUE(fallback.is_permission_on(permission_sas));
    const permission_profile_t unattended = profiles.load_profile("_unattended_access");
    EXPECT_FALSE(unattended.is_permission_on(permission_audio));
    EXPECT_EQ(config_test::str(unattended.password_hash_text), "aa11");
  }
  const std::string once = config_test::read_text(path("system.conf"));
  EXPECT_NE(once.find("tq.security.permission_profiles.version=1"), std::string::npos) << once;
  EXPECT_NE(once.find("tq.security.permission_profiles._unattended_access.pwd=aa11"),
            std::string::npos);

  // The next start leaves the files alone, even when an older key changed.
  config_test::write_text(path("system.conf"), once + "tq.security.whiteboard=false\n");
  const std::string changed = config_test::read_text(path("system.conf"));
  {
    config_host_t host(config_flags_user_service, permission_profiles_factory());
    permission_profiles_t profiles(host.provider());
    EXPECT_TRUE(profiles.load_profile("_default").is_permission_on(permission_whiteboard));
  }
  EXPECT_EQ(config_test::read_text(path("system.conf")), changed);
}

TEST_F(config_host_profiles_test, a_user_interface_process_sees_the_built_in_older_defaults) {
  config_host_t host(config_flags_ui, permission_profiles_factory());
  permission_profiles_t profiles(host.provider());
  const permission_profile_t fallback = profiles.load_profile("_default");
  EXPECT_TRUE(fallback.is_permission_on(permission_audio));
  EXPECT_FALSE(fallback.is_permission_on(permission_tcp_tunnel));
  EXPECT_FALSE(fallback.is_permission_on(permission_sas));
}

}  // namespace
}  // namespace app
