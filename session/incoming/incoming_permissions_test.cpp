#include "session/incoming/incoming_permissions.h"

#include <gtest/gtest.h>

#include <map>

#include "protocol/records/session_type.h"
#include "session/incoming/incoming_test_util.h"

namespace app {
namespace {

class profiles_t : public i_profile_source_t {
 public:
  bool load(const base::string_t& name, permission_profile_t& out) override {
    auto found = table.find(std::string(name.c_str()));
    if (found == table.end()) return false;
    out = found->second;
    return true;
  }
  std::map<std::string, permission_profile_t> table;
};

class permissions_fixture_t : public ::testing::Test {
 protected:
  test::settings_t settings;
  test::recording_env_t env;
  profiles_t profiles;
  incoming_permissions_t perms{&settings.provider, &env, &profiles};
};

TEST_F(permissions_fixture_t, without_input_the_input_dependent_permissions_read_not_allowed) {
  for (std::uint32_t i = 0; i < permission_count; ++i) perms.set_permission(i, true);
  perms.set_permission(permission_input, false);
  struct row_t {
    std::uint32_t permission;
    bool gated;
  } rows[] = {{permission_block_input, true},  {permission_sas, true},
              {permission_lock_desk, true},    {permission_privacy_feature, true},
              {permission_audio, false},       {permission_clipboard, false},
              {permission_file_manager, false}};
  for (const row_t& row : rows) {
    EXPECT_TRUE(perms.raw_state(row.permission).is_allowed()) << row.permission;
    EXPECT_EQ(perms.permission_state(row.permission).is_allowed(), !row.gated) << row.permission;
    // The session host gets the raw bits.
    EXPECT_EQ(env.last_host_entries.at(row.permission) & permission_allowed, 1u);
  }
  perms.allow_input(true);
  EXPECT_TRUE(perms.permission_state(permission_sas).is_allowed());
  EXPECT_TRUE(env.input_active);
}

TEST_F(permissions_fixture_t, the_first_report_past_state_3_sends_all_17_then_only_changes) {
  perms.compute_supported();
  perms.post_change();  // still state 3: nothing to the peer
  EXPECT_TRUE(env.to_peer.empty());
  EXPECT_EQ(env.host_reports, 1);
  EXPECT_EQ(env.last_host_entries.size(), permission_count);
  env.state = 2;
  perms.post_change();
  EXPECT_EQ(env.to_peer.size(), permission_count);
  EXPECT_FALSE(perms.first_report_pending());
  env.to_peer.clear();
  perms.post_change();
  EXPECT_TRUE(env.to_peer.empty());
  perms.allow_clipboard(true);
  EXPECT_EQ(env.to_peer, std::vector<std::uint32_t>{permission_clipboard});
  EXPECT_TRUE(perms.reported_state(permission_clipboard).is_allowed());
}

TEST_F(permissions_fixture_t, changeability_without_the_desktop_bit_forces_most_permissions_off) {
  env.flags = 0x3C;  // bit 0 clear
  perms.compute_supported();
  const changeability_t changeable = perms.changeability();
  for (std::uint32_t i = 0; i < permission_count; ++i) {
    const bool free = i == permission_file_manager || i == permission_tcp_tunnel ||
                      i == permission_vpn || i == permission_sysinfo;
    EXPECT_EQ(changeable[i], free ? 2 : 0) << i;
  }
  perms.set_permission(permission_input, true);
  EXPECT_FALSE(perms.raw_state(permission_input).is_allowed());
  EXPECT_EQ(perms.profile().permission(permission_input), 0);
  EXPECT_TRUE(perms.set_permission(permission_vpn, true));
  EXPECT_TRUE(perms.raw_state(permission_vpn).is_allowed());
  EXPECT_FALSE(perms.set_permission(17, true));
  // An unsupported permission is forced off too.
  env.flags = 0x3D;
  perms.set_supported(permission_restart, false);
  EXPECT_EQ(perms.changeability()[permission_restart], 0);
}

TEST_F(permissions_fixture_t, a_session_type_asked_for_by_the_peer_grants_nothing) {
  perms.compute_supported();
  perms.note_requested_type(vpn_session_type);
  EXPECT_EQ(perms.requested_type(), vpn_session_type);
  for (std::uint32_t i = 0; i < permission_count; ++i) {
    EXPECT_FALSE(perms.permission_state(i).is_allowed()) << i;
    EXPECT_EQ(perms.profile().permission(i), 0) << i;
  }
  EXPECT_EQ(env.host_reports, 0);
}

TEST_F(permissions_fixture_t, audio_needs_an_accepted_mode_and_mode_3_a_ready_device) {
  perms.compute_supported();
  perms.allow_audio(true);
  EXPECT_TRUE(env.audio);
  EXPECT_TRUE(perms.raw_state(permission_audio).is_supported());
  settings.put("tq.audio.transmit_mode", "3");
  settings.put("tq.audio.transmit_device_state", "0");
  perms.allow_audio(true);
  EXPECT_FALSE(env.audio);
  perms.compute_supported();
  EXPECT_FALSE(perms.raw_state(permission_audio).is_supported());
}

TEST_F(permissions_fixture_t, the_profile_remembered_for_a_peer_has_no_password) {
  permission_profile_t profile;
  profile.name = "custom";
  profile.password_hash_text = "hash";
  profile.password_salt_text = "salt";
  profile.can_switch = 1;
  profile.set_permission(permission_file_manager, 1);
  profiles.table["custom"] = profile;
  perms.set_profile(profile);
  // Copies in the session process carry no password.
  EXPECT_TRUE(perms.profile().password_hash_text.empty());
  EXPECT_TRUE(perms.profile().password_salt_text.empty());
  perms.compute_supported();
  env.state = 2;
  perms.apply_profile();
  const base::string_t map = settings.stored("tq.security.permission_profiles.address_to_profile");
  EXPECT_NE(std::string(map.c_str()).find("123456789:"), std::string::npos) << map.c_str();
  EXPECT_EQ(std::string(map.c_str()).find("hash"), std::string::npos);
  permission_profile_t remembered;
  ASSERT_TRUE(perms.has_remembered_profile(&remembered));
  EXPECT_STREQ(remembered.name.c_str(), previous_session_profile);
  EXPECT_TRUE(remembered.password_hash_text.empty());
  EXPECT_TRUE(remembered.password_salt_text.empty());
  EXPECT_EQ(remembered.permission(permission_file_manager), 1);
}

TEST_F(permissions_fixture_t,
       a_profile_is_remembered_only_for_a_user_accepted_session_with_the_switch_on) {
  struct row_t {
    std::int32_t credential;
    const char* switch_value;
    bool stored;
  } rows[] = {{-1, "1", false}, {1, "1", false}, {0, "0", false}, {0, "1", true}};
  for (const row_t& row : rows) {
    test::settings_t local;
    test::recording_env_t env_here;
    env_here.credential = row.credential;
    env_here.state = 4;
    local.put("tq.security.permission_profiles.enable_previous_session", row.switch_value);
    incoming_permissions_t here(&local.provider, &env_here, nullptr);
    here.compute_supported();
    here.set_permission(permission_vpn, true);
    const bool stored = !local.stored("tq.security.permission_profiles.address_to_profile").empty();
    EXPECT_EQ(stored, row.stored) << row.credential << " " << row.switch_value;
  }
}

TEST_F(permissions_fixture_t, a_switch_the_profile_forbids_keeps_it_and_still_reapplies) {
  permission_profile_t locked;
  locked.name = "locked";
  locked.set_permission(permission_vpn, 1);
  profiles.table["other"] = permission_profile_t();
  perms.set_profile(locked);
  perms.compute_supported();
  perms.switch_profile("other");
  EXPECT_STREQ(perms.profile().name.c_str(), "locked");
  EXPECT_TRUE(perms.raw_state(permission_vpn).is_allowed());
  EXPECT_GE(env.host_reports, 1);
}

}  // namespace
}  // namespace app
