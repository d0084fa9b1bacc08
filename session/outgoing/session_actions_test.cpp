#include "session/outgoing/session_actions.h"

#include <gtest/gtest.h>

#include <memory>

#include "session/outgoing/session_out_test_util.h"

namespace app {
namespace {

using lines_t = std::vector<std::string>;

permission_state_t word(bool allowed, bool supported) {
  permission_state_t w(0);
  w.set_allowed(allowed);
  w.set_supported(supported);
  return w;
}

struct actions_fixture_t : ::testing::Test, test::session_parts_t {
  session_settings_t session_settings{
      settings.provider.get(), 42, facts, permissions, sender, view, &usage, nullptr};
  session_actions_t subject{settings.provider.get(), facts, permissions, sender,
                            session_settings,        view,  sequences,   &usage};
};

// Each query against the capability, permission and state it needs: true
// with all of them, false without each one.
TEST_F(actions_fixture_t, availability_needs_every_condition) {
  using query_t = bool (session_actions_t::*)() const;
  const struct {
    const char* name;
    query_t query;
    std::initializer_list<const char*> capabilities;
    permission_t permission;
    bool allowed;
    bool supported;
  } table[] = {
      {"recording",
       &session_actions_t::recording_available,
       {"encoder_reset"},
       permission_record_session,
       true,
       false},
      {"motion",
       &session_actions_t::motion_input_available,
       {"motion_input"},
       permission_count,
       false,
       false},
      {"string",
       &session_actions_t::string_input_available,
       {"string_input"},
       permission_count,
       false,
       false},
      {"elevation",
       &session_actions_t::elevation_available,
       {"request_elevation"},
       permission_count,
       false,
       false},
      {"elevation_pw",
       &session_actions_t::elevation_with_password_available,
       {"request_elevation_pw"},
       permission_count,
       false,
       false},
      {"view_size",
       &session_actions_t::view_size_request_available,
       {"request_vp_dimensions"},
       permission_count,
       false,
       false},
      {"switch_sides",
       &session_actions_t::switch_sides_available,
       {"switch_sides"},
       permission_count,
       false,
       false},
      {"sysinfo",
       &session_actions_t::system_information_available,
       {"sysinfo"},
       permission_sysinfo,
       true,
       false},
      {"tcp_tunnel",
       &session_actions_t::tcp_tunnel_available,
       {"tcp_tunnel"},
       permission_tcp_tunnel,
       false,
       true},
      {"vpn", &session_actions_t::vpn_available, {"vpn"}, permission_vpn, false, true},
      {"restart",
       &session_actions_t::remote_restart_available,
       {"remote_restart", "volatile_token"},
       permission_count,
       false,
       false},
      {"restart_pw",
       &session_actions_t::remote_restart_with_password_available,
       {"remote_restart_pw", "volatile_token"},
       permission_count,
       false,
       false},
      {"file_manager",
       &session_actions_t::file_manager_available,
       {"filetransfer_server"},
       permission_file_manager,
       true,
       true},
  };
  for (const auto& row : table) {
    const auto reset = [&] {
      facts = session_facts_t();
      facts.state = session_facts_t::state_running;
      facts.peer_capabilities = test::capabilities_of(row.capabilities);
      for (std::uint32_t p = 0; p < permission_count; ++p) {
        permissions.set(static_cast<permission_t>(p), word(false, false));
      }
      if (row.permission != permission_count) {
        permissions.set(row.permission, word(row.allowed, row.supported));
      }
    };
    reset();
    EXPECT_TRUE((subject.*row.query)()) << row.name;
    for (const char* capability : row.capabilities) {
      facts.peer_capabilities &= ~test::capabilities_of({capability});
      EXPECT_FALSE((subject.*row.query)()) << row.name << " without " << capability;
      reset();
    }
    if (row.permission != permission_count) {
      if (row.allowed) {
        permissions.set(row.permission, word(false, row.supported));
        EXPECT_FALSE((subject.*row.query)()) << row.name << " not allowed";
      }
      if (row.supported) {
        permissions.set(row.permission, word(row.allowed, false));
        EXPECT_FALSE((subject.*row.query)()) << row.name << " not supported";
      }
      reset();
    }
    facts.state = session_facts_t::state_connecting;
    EXPECT_FALSE((subject.*row.query)()) << row.name << " not running";
    reset();
    facts.dialog_shown = true;
    // Recording is the one that a dialog does not hide.
    EXPECT_EQ((subject.*row.query)(), row.query == &session_actions_t::recording_available)
        << row.name << " with a dialog";
  }
}

TEST_F(actions_fixture_t, availability_beyond_capabilities) {
  facts.peer_capabilities =
      test::capabilities_of({"switch_sides", "encoder_reset", "block_session_record", "portable",
                             "remote_restart", "remote_restart_pw", "volatile_token"});
  permissions.set(permission_record_session, word(true, true));
  // The peer blocks recording; the feature can be off here too.
  EXPECT_FALSE(subject.recording_available());
  facts.peer_capabilities &= ~test::capabilities_of({"block_session_record"});
  EXPECT_TRUE(subject.recording_available());
  settings.set_user("tq.features.sess_record", "false");
  EXPECT_FALSE(subject.recording_available());
  // A portable peer or an accepted session cannot be restarted.
  EXPECT_FALSE(subject.remote_restart_available());
  facts.peer_capabilities &= ~test::capabilities_of({"portable"});
  EXPECT_TRUE(subject.remote_restart_available());
  facts.accepted = true;
  EXPECT_FALSE(subject.remote_restart_available());
  EXPECT_FALSE(subject.remote_restart_with_password_available());
  subject.request_remote_restart(1);
  subject.request_remote_restart_with_credentials(1, "u", "p");
  EXPECT_TRUE(service.take().empty());
  // Special views -5 to -1 are not ordinary.
  for (const std::int32_t view_number : {-5, -3, -1}) {
    facts.view_number = view_number;
    EXPECT_FALSE(subject.switch_sides_available()) << view_number;
  }
  facts.view_number = -6;
  EXPECT_TRUE(subject.switch_sides_available());
  // The SAS needs only the supported bit; the file manager a panel.
  permissions.set(permission_sas, word(false, true));
  EXPECT_TRUE(subject.sas_supported());
  EXPECT_EQ(permissions.get(permission_count + 3), permission_state_t());
}

TEST_F(actions_fixture_t, peer_actions_and_their_options) {
  subject.request_view_size(1280, 800);
  EXPECT_TRUE(peer.take().empty());
  facts.peer_capabilities = test::capabilities_of({"request_vp_dimensions", "encoder_retransmit"});
  subject.request_view_size(1280, 800);
  subject.report_view_size(&panel);
  subject.set_input_enabled(true);
  subject.set_block_input(false);
  subject.send_sas();
  subject.send_sas();
  subject.request_encoder_refresh();
  subject.send_option_18();
  const std::string size = "opt 13=" + std::to_string((1280u << 16) | 800u);
  EXPECT_EQ(peer.take(),
            (lines_t{size, size, "opt 5=1", "opt 12=0", "sas 0", "sas 1", "opt 25=0", "opt 18=0"}));
  EXPECT_TRUE(permissions.get(permission_input).is_enabled());
  EXPECT_TRUE(permissions.get(permission_block_input).is_disabled());
  subject.send_chat_message("hi");
  subject.send_chat_message("again");
  EXPECT_EQ(peer.take(), (lines_t{"id 27", "id 27"}));
  EXPECT_EQ(usage.lines, (lines_t{"3,1 chat "}));
  facts.playback = true;
  subject.set_input_enabled(false);
  subject.send_sas();
  EXPECT_TRUE(peer.take().empty());
}

struct answer_t : i_system_information_listener_t {
  void on_system_information(const base::system_info_t& record) override {
    answers.push_back(record.host_name.c_str());
  }
  void on_system_information_aborted() override { answers.push_back("aborted"); }
  lines_t answers;
};

TEST_F(actions_fixture_t, system_information_goes_to_the_last_listener) {
  auto first = std::make_shared<answer_t>();
  auto second = std::make_shared<answer_t>();
  EXPECT_FALSE(subject.request_system_information(first));
  facts.peer_capabilities = test::capabilities_of({"sysinfo"});
  EXPECT_FALSE(subject.request_system_information(nullptr));
  EXPECT_TRUE(subject.request_system_information(first));
  EXPECT_TRUE(subject.request_system_information(second));
  EXPECT_EQ(peer.take(), (lines_t{"opt 15=0", "opt 15=0"}));
  base::system_info_t record;
  record.host_name = "desk";
  subject.on_system_information(record, 0);
  // Only the one pending listener hears, once.
  subject.on_system_information(record, 0);
  EXPECT_TRUE(first->answers.empty());
  EXPECT_EQ(second->answers, (lines_t{"desk"}));
}

// A refusal or failure of the peer, and the end of the session, abort the
// pending request; the session holds the listener only until then.
TEST_F(actions_fixture_t, system_information_refused_or_ended_aborts_the_listener) {
  facts.peer_capabilities = test::capabilities_of({"sysinfo"});
  const base::system_info_t empty;
  for (const std::uint32_t status : {1u, 2u, 3u}) {
    auto listener = std::make_shared<answer_t>();
    ASSERT_TRUE(subject.request_system_information(listener));
    subject.on_system_information(empty, status);
    EXPECT_EQ(listener->answers, (lines_t{"aborted"})) << status;
    EXPECT_EQ(listener.use_count(), 1) << status;
  }
  auto pending = std::make_shared<answer_t>();
  ASSERT_TRUE(subject.request_system_information(pending));
  subject.drop_system_information_listener();
  subject.drop_system_information_listener();
  EXPECT_EQ(pending->answers, (lines_t{"aborted"}));
  EXPECT_EQ(pending.use_count(), 1);
}

TEST_F(actions_fixture_t, service_actions) {
  subject.start_vpn();
  base::ip_address_t mask;
  ASSERT_TRUE(mask.parse("255.255.255.0"));
  session_settings.set_vpn_default_netmask(mask);
  session_settings.set_vpn_auto_config(false);
  subject.start_vpn();
  subject.stop_vpn();
  subject.switch_sides();
  int released = 0;
  std::vector<std::string> restarts;
  subject.set_restart_handler(
      [&](std::uint32_t mode, const base::string_t& user, const base::string_t& password) {
        restarts.push_back(std::to_string(mode) + " " + user.c_str() + "/" + password.c_str());
      });
  subject.switch_sides([&] { ++released; });
  subject.start_recording();
  subject.stop_recording();
  settings.set_user("tq.features.sess_record", "false");
  subject.start_recording();
  subject.stop_recording();
  subject.request_elevation();
  subject.request_elevation_with_credentials("user", "secret");
  subject.send_text_15("note");
  subject.request_remote_restart_with_credentials(2, "u", "p");
  subject.set_bandwidth_limit(1, 1048576);
  EXPECT_EQ(released, 1);
  EXPECT_EQ(service.take(), (lines_t{"vpn 0 172.18.0.0 0.0.0.0 0.0.0.0 255.255.255.252",
                                     "vpn 1 0.0.0.0 10.0.0.2 10.0.0.1 255.255.255.0",
                                     "vpn 3 0.0.0.0 0.0.0.0 "
                                     "0.0.0.0 0.0.0.0",
                                     "act 0", "act 0", "act 10", "act 11", "act 11", "act 4",
                                     "act 6 user/secret", "act 15 note", "rst 0", "bw 1 1048576"}));
  EXPECT_EQ(restarts, (lines_t{"2 u/p"}));
  EXPECT_EQ(usage.lines, (lines_t{"3,1 vpn conf=autoconf", "3,1 vpn conf=manconf",
                                  "3,1 switch_sides ", "3,1 recording state=start",
                                  "3,1 recording state=stop", "3,1 recording state=stop"}));
  facts.playback = true;
  subject.set_bandwidth_limit(1, 2);
  EXPECT_TRUE(service.take().empty());
}

// The terminal users are asked for and chosen with the session's feature
// flags; a playback chooses none.
// The window's first opening of each view is reported; later openings,
// the views the start reported and a playback's views are not.
TEST_F(actions_fixture_t, each_view_is_reported_at_its_first_opening) {
  for (const std::int32_t view_number : {-2, -5, -2, -5, 0, -3, -1})
    subject.view_opened(view_number);
  EXPECT_EQ(usage.lines, lines_t({"3,2 file_manager ", "3,2 vpn "}));
  usage.lines.clear();
  facts.feature_flags = 0x82;
  session_actions_t named{settings.provider.get(), facts, permissions, sender,
                          session_settings,        view,  sequences,   &usage};
  named.view_opened(-2);
  named.view_opened(-5);
  facts.feature_flags = 0;
  facts.playback = true;
  session_actions_t playback{settings.provider.get(), facts, permissions, sender,
                             session_settings,        view,  sequences,   &usage};
  playback.view_opened(-2);
  playback.view_opened(-5);
  EXPECT_TRUE(usage.lines.empty());
  EXPECT_TRUE(service.take().empty());
  EXPECT_TRUE(peer.take().empty());
}

TEST_F(actions_fixture_t, terminal_users_carry_the_feature_flags) {
  facts.feature_flags = 0x7d;
  terminal_user_t user;
  user.set_domain("office");
  user.set_user("ann");
  subject.request_terminal_users();
  subject.log_on_terminal_user(user, "why");
  EXPECT_EQ(service.take(), (lines_t{"users 2 125  ", "users 4 125 office/ann why"}));
  facts.playback = true;
  subject.log_on_terminal_user(user, "why");
  EXPECT_TRUE(service.take().empty());
}

// Monitor, renderer and screenshot go to the remote image under the
// component lock; without one each answers nothing.
TEST_F(actions_fixture_t, display_renderer_and_screenshot_reach_the_image) {
  subject.select_display(2);
  image.shown = 1;
  EXPECT_EQ(image.requested, 2u);
  EXPECT_EQ(subject.requested_display(), 2u);
  EXPECT_EQ(subject.display(), 1u);
  EXPECT_EQ(subject.current_viewport_index(), 1);
  EXPECT_TRUE(subject.set_renderer_flag(true));
  EXPECT_FALSE(subject.set_renderer_flag(true));
  EXPECT_TRUE(subject.renderer_flag());
  EXPECT_TRUE(subject.take_screenshot());
  EXPECT_EQ(image.screenshots, 1);

  view.image = nullptr;
  subject.select_display(3);
  EXPECT_EQ(image.requested, 2u);
  EXPECT_EQ(subject.display(), 0u);
  EXPECT_EQ(subject.requested_display(), 0u);
  EXPECT_EQ(subject.current_viewport_index(), -1);
  EXPECT_FALSE(subject.set_renderer_flag(false));
  EXPECT_FALSE(subject.renderer_flag());
  EXPECT_FALSE(subject.take_screenshot());
  EXPECT_EQ(image.screenshots, 1);
}

// Option 20 needs the panel's view size, the peer's capability and a live
// session; the window offers it for a flagged viewport.
TEST_F(actions_fixture_t, resetting_the_view_resolution_needs_its_conditions) {
  subject.reset_view_resolution(&panel);
  // Offered for a flagged viewport of a peer that can.
  image.viewport = true;
  EXPECT_FALSE(subject.viewport_reset_available());
  facts.peer_capabilities = test::capabilities_of({"reset_vp_resolution"});
  EXPECT_TRUE(subject.viewport_reset_available());
  image.viewport = false;
  EXPECT_FALSE(subject.viewport_reset_available());
  EXPECT_FALSE(subject.keyboard_focus_reports());
  facts.peer_capabilities |= test::capabilities_of({"report_kbd_focus"});
  EXPECT_TRUE(subject.keyboard_focus_reports());
  subject.reset_view_resolution(nullptr);
  EXPECT_TRUE(peer.take().empty());
  subject.reset_view_resolution(&panel);
  EXPECT_EQ(peer.take(), (lines_t{"opt 20=0"}));
  facts.playback = true;
  subject.reset_view_resolution(&panel);
  EXPECT_TRUE(peer.take().empty());
}

}  // namespace
}  // namespace app
