#include "session/outgoing/outgoing_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/client/service_client.h"
#include "base/dispatch/dispatch_test_util.h"
#include "base/files/temp_dir_test_util.h"
#include "base/threading/msg_loop.h"
#include "base/wire/data_reader.h"
#include "channels/clipboard/clipboard_test_util.h"
#include "platform/audio/audio_test_util.h"
#include "platform/clipboard/clipboard_test_util.h"
#include "platform/input/input_test_util.h"
#include "protocol/channel/fake_packet_link_test_util.h"
#include "session/outgoing/headless_ui.h"
#include "session/outgoing/outgoing_session_test_util.h"
#include "session/outgoing/session_actions.h"
#include "session/outgoing/session_out_test_util.h"
#include "session/outgoing/session_settings.h"

namespace app {
namespace {

using test::bytes_of;
using test::outgoing_session_fixture_t;
using test::service_side_t;
using test::threaded_session_fixture_t;

TEST(typed_address, np_ending_and_recording_names) {
  typed_address_t typed = split_typed_address("123456789/np");
  EXPECT_TRUE(typed.no_prompt);
  EXPECT_STREQ(typed.address.c_str(), "123456789");
  EXPECT_FALSE(split_typed_address("123456789").no_prompt);
  EXPECT_STREQ(recording_display_name("/home/u/rec/a.korvane").c_str(), "a.korvane");
  EXPECT_STREQ(recording_display_name("C:\\rec\\b.korvane").c_str(), "b.korvane");
  EXPECT_STREQ(recording_display_name("plain.korvane").c_str(), "plain.korvane");
}

TEST_F(outgoing_session_fixture_t, handlers_are_installed_in_order_and_the_request_sent) {
  auto session = make();
  // The session channel's envelope comes first, at construction.
  EXPECT_EQ(service.installed, std::vector<std::uint8_t>({0x03}));
  session->start();
  std::vector<std::uint8_t> expected{0x03};
  expected.insert(expected.end(), outgoing_session_t::service_packet_ids.begin(),
                  outgoing_session_t::service_packet_ids.end());
  EXPECT_EQ(service.installed, expected);
  ASSERT_EQ(service.sent_ids(), std::vector<std::uint8_t>({0x00}));
  auto request = service.sent_as<connect_request_packet_t>(0);
  EXPECT_EQ(request.kind, connect_request_packet_t::kind_session);
  EXPECT_EQ(request.features, 0x7du);
  EXPECT_EQ(request.identity.client_id, 42u);
  EXPECT_TRUE(ui.called("dialog 1 0/1"));
  // A second start does nothing once running.
  accept(*session);
  session->start();
  EXPECT_EQ(service.installed.size(), expected.size());
}

TEST_F(outgoing_session_fixture_t, no_prompt_address_goes_into_the_request) {
  outgoing_session_config_t config;
  config.typed_address = "123456789/np";
  auto session = make(config);
  session->start();
  EXPECT_TRUE(session->no_prompt());
  EXPECT_EQ(service.sent_as<connect_request_packet_t>(0).options, 1u);
}

TEST_F(outgoing_session_fixture_t, authenticates_with_the_given_password_and_starts) {
  ui.set_password("secret");
  auto session = make();
  session->start();
  auth_state_packet_t request(auth_state_packet_t::kind_password);
  request.connection_data = bytes_of(4, 0xab);
  request.first_blob = bytes_of(8, 0x22);
  request.second_blob = bytes_of(16, 0x11);
  ASSERT_TRUE(service.deliver(request));
  ASSERT_EQ(service.sent_ids(), std::vector<std::uint8_t>({0x00, 0x0a}));
  auto answer = service.sent_as<password_answer_packet_t>(1);
  EXPECT_EQ(answer.nonce.size(), 8u);
  EXPECT_EQ(answer.response.size(), 32u);
  // The service issues a logon token (the token, then its key); the next
  // session uses it.
  ASSERT_TRUE(service.deliver(session_packet_15_t(0, bytes_of(5, 0x5a), bytes_of(4, 0xab))));

  accept(*session);
  EXPECT_EQ(screen_calls, std::vector<std::string>({"start"}));
  EXPECT_TRUE(ui.called("session id 77"));
  EXPECT_EQ(session->peer_client_id(), 123456789u);
  EXPECT_STREQ(session->peer_display_name().c_str(), "peer");

  service_side_t second_service;
  outgoing_session_config_t config;
  config.typed_address = "123456789";
  config.token_directory = dir / "tokens";
  headless_ui_t second_ui;
  outgoing_session_t second(config, &second_service, &second_ui, nullptr);
  second.start();
  ASSERT_TRUE(second_service.deliver(request));
  ASSERT_EQ(second_service.sent_ids(), std::vector<std::uint8_t>({0x00, 0x15}));
  auto token = second_service.sent_as<session_packet_15_t>(1);
  EXPECT_EQ(token.kind, 0u);
  EXPECT_STREQ(token.data.to_hex().c_str(), "5a5a5a5a5a");
}

TEST_F(outgoing_session_fixture_t, session_start_sends_the_options_of_its_features) {
  auto session = make();
  session->start();
  accept(*session);
  // In the start's order: audio to another machine (2), the encoding mode
  // (24) and the quality of the built-in preset (7, 1, 8), the recording
  // request (no recording without settings), the peer's tunnel rules
  // (0x42: tunnels are on by default, no rules), then the screen (10).
  EXPECT_EQ(service.sent_lines(),
            std::vector<std::string>({"svc 0", "opt 2=1", "opt 24=0", "opt 7=0", "opt 1=9",
                                      "opt 8=45", "svc 4", "svc 66", "opt 10=1"}));
  EXPECT_FALSE(service.sent_as<outgoing_recording_packet_t>(6).auto_start);
}

// The file-manager and VPN views a request names open with the session,
// and each is counted as a view's opening; a playback opens neither.
TEST_F(outgoing_session_fixture_t, the_views_the_request_names_are_reported_at_the_start) {
  const struct {
    std::uint32_t features;
    outgoing_session_config_t::kind_t kind;
    std::vector<std::string> views;
  } cases[] = {
      {0x7d, outgoing_session_config_t::kind_open, {}},
      {0x7f, outgoing_session_config_t::kind_open, {"3,2 file_manager "}},
      {0xfd, outgoing_session_config_t::kind_open, {"3,2 vpn "}},
      {0x82, outgoing_session_config_t::kind_open, {"3,2 file_manager ", "3,2 vpn "}},
      {0xff, outgoing_session_config_t::kind_playback, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.features);
    test::usage_events_t usage;
    outgoing_session_config_t config;
    config.kind = c.kind;
    config.feature_flags = c.features;
    config.recording_path = "/tmp/x/rec.korvane";
    config.usage = &usage;
    auto session = make(config);
    session->start();
    if (c.kind == outgoing_session_config_t::kind_open) accept(*session);
    ASSERT_TRUE(session->running());
    std::vector<std::string> views;
    for (const std::string& line : usage.lines) {
      if (line.find(" vpn ") != std::string::npos ||
          line.find(" file_manager ") != std::string::npos) {
        views.push_back(line);
      }
    }
    EXPECT_EQ(views, c.views);
    session->close(false, true);
  }
}

// The panel's title: the caller's, else the address book's name for the
// peer's address text, else that text.
TEST_F(outgoing_session_fixture_t, the_panel_title_takes_the_address_books_name_of_the_peer) {
  const struct {
    const char* caller_title;
    const char* entry;
    const char* before;
    const char* running;
  } cases[] = {
      {"", "Front desk", "Front desk", "Front desk"},
      {"", "", "123456789/CORP", "peer"},
      {"Given", "Front desk", "Given", "Given"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caller_title);
    std::vector<std::string> asked;
    outgoing_session_config_t config;
    config.typed_address = "123456789/CORP";
    config.panel_title = c.caller_title;
    config.entry_name = [&](const base::string_t& address) {
      asked.emplace_back(address.c_str());
      return base::string_t(c.entry);
    };
    auto session = make(config);
    EXPECT_STREQ(session->panel_title().c_str(), c.before);
    session->start();
    accept(*session);
    EXPECT_STREQ(session->panel_title().c_str(), c.running);
    if (*c.caller_title == '\0') {
      EXPECT_EQ(asked, std::vector<std::string>({"123456789/CORP", "peer/CORP"}));
    } else {
      EXPECT_TRUE(asked.empty());
    }
    session->close(false, true);
  }
}

TEST_F(outgoing_session_fixture_t, each_session_packet_reaches_its_handler) {
  auto session = make();
  session->start();
  accept(*session);
  screen_calls.clear();

  ASSERT_TRUE(service.deliver_from_peer(permission_notice_packet_t(permission_input, 0xb)));
  EXPECT_TRUE(session->permission_state(permission_input).is_allowed());
  ASSERT_TRUE(service.deliver_from_peer(session_packet_14_b_t(3, true)));
  EXPECT_TRUE(session->peer_records());
  EXPECT_TRUE(ui.called("recording indicator on"));
  ASSERT_TRUE(service.deliver_from_peer(session_packet_14_b_t(0, true)));
  EXPECT_EQ(session->peer_information().disk_activity, 1);
  ASSERT_TRUE(service.deliver_from_peer(session_packet_1b_t("hello")));
  ASSERT_EQ(session->chat_lines().received().size(), 1u);
  EXPECT_STREQ(session->chat_lines().received()[0].c_str(), "hello");
  ASSERT_TRUE(service.deliver_from_peer(input_feedback_packet_t(0x02)));
  ASSERT_TRUE(service.deliver_from_peer(input_feedback_packet_t(0x20)));
  EXPECT_TRUE(ui.called("error 2 0"));
  ASSERT_TRUE(service.deliver_from_peer(session_packet_1d_t(7)));
  EXPECT_TRUE(ui.called("text composition 7"));
  ASSERT_TRUE(service.deliver_from_peer(feature_control_packet_t(1, 4, 9)));
  ASSERT_TRUE(service.deliver_from_peer(feature_control_packet_t(2, 4, 9)));
  ASSERT_TRUE(service.deliver_from_peer(session_packet_49_t(5)));
  EXPECT_EQ(session->peer_information().peer_value, 5);
  EXPECT_EQ(screen_calls, std::vector<std::string>(
                              {"input allowed 1", "remote input 0", "control 1 4 9", "value 5"}));
  // A permission the session has no word for is dropped.
  ASSERT_TRUE(service.deliver_from_peer(permission_notice_packet_t(permission_count, 0xb)));
}

TEST_F(outgoing_session_fixture_t, without_audio_playback_an_audio_report_is_not_kept) {
  test::settings_provider_t settings;
  settings.set_user("tq.audio.playback_mode", "0");
  outgoing_session_config_t config;
  config.settings = settings.provider.get();
  auto session = make(config);
  EXPECT_TRUE(session->permission_state(permission_audio).is_disabled());
  ASSERT_TRUE(service.deliver_from_peer(permission_notice_packet_t(permission_audio, 0xb)));
  EXPECT_FALSE(session->permission_state(permission_audio).is_allowed());
}

TEST_F(outgoing_session_fixture_t, results_add_their_chat_lines_and_a_final_end_closes_once) {
  auto session = make();
  session->start();
  accept(*session);
  ASSERT_TRUE(service.deliver(session_result_packet_t(result_t::from_desk_rt_code(6))));
  ASSERT_TRUE(service.deliver(session_result_packet_t(result_t::from_desk_rt_code(3))));
  EXPECT_EQ(session->chat_lines().status_lines(), std::vector<std::uint32_t>({9, 8, 10}));
  EXPECT_TRUE(ui.called("dialog 6 5/6"));

  session->close(false, true);
  session->close(false, true);
  session->end(true);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(session->state(), outgoing_session_t::state_t::state_ended);
  EXPECT_EQ(screen_calls, std::vector<std::string>({"start", "stop"}));
  // Closed by the user while running.
  EXPECT_EQ(session->chat_lines().status_lines(), std::vector<std::uint32_t>({9, 8, 10, 10}));
}

// The support queue hears of a session it opened once it runs and once it
// ends, each once; a session for no request and one that never ran tell
// nothing.
TEST_F(outgoing_session_fixture_t, a_support_session_reports_its_start_and_end_once) {
  std::vector<std::string> told;
  const auto hooked = [&](const char* request) {
    outgoing_session_config_t config;
    config.support_request = request;
    config.support_started = [&](std::uint64_t session_id, std::uint64_t client_id) {
      told.push_back("started " + std::to_string(session_id) + " " + std::to_string(client_id));
    };
    config.support_ended = [&](std::uint64_t client_id, bool close_request) {
      told.push_back("ended " + std::to_string(client_id) + (close_request ? " close" : ""));
    };
    return make(config);
  };
  auto session = hooked("BcdFgh");
  session->start();
  accept(*session);
  EXPECT_EQ(told, std::vector<std::string>({"started 77 123456789"}));
  session->on_link_closed();
  // Without a window nobody is asked: the request stays open, and a late
  // answer changes nothing.
  session->support_request_answered(true);
  session->close(true, true);
  EXPECT_EQ(told, std::vector<std::string>({"started 77 123456789", "ended 123456789"}));
  // The service link takes one session at a time.
  session.reset();

  told.clear();
  auto plain = hooked("");
  plain->start();
  accept(*plain);
  plain->close(false, true);
  plain.reset();
  auto never_ran = hooked("BcdFgh");
  never_ran->start();
  never_ran->on_link_closed();
  never_ran->close(true, true);
  EXPECT_TRUE(told.empty());
}

TEST_F(outgoing_session_fixture_t, a_closed_link_shows_the_end_and_keeps_the_object) {
  auto session = make();
  session->start();
  session->on_link_closed();
  EXPECT_EQ(session->state(), outgoing_session_t::state_t::state_ended);
  EXPECT_EQ(destroyed, 0);
  EXPECT_TRUE(ui.called("dialog 6 0/1"));
  // Closing the panel afterwards destroys it.
  session->close(true, true);
  EXPECT_EQ(destroyed, 1);
}

TEST_F(outgoing_session_fixture_t, session_events_show_their_errors) {
  auto session = make();
  session->start();
  accept(*session);
  struct case_t {
    std::uint8_t step;
    const char* line;
  };
  for (case_t c :
       {case_t{3, "error 4 0"}, case_t{8, "error 2 0"}, case_t{11, "error 8 0"},
        case_t{12, "error 10 0"}, case_t{13, "error 9 0"}, case_t{17, "error 17 0"},
        case_t{14, "error 12 0"}, case_t{15, "dialog 4 0/1"}, case_t{10, "dialog 6 5/13"}}) {
    ASSERT_TRUE(service.deliver(session_packet_14_t(c.step)));
    EXPECT_TRUE(ui.called(c.line)) << int(c.step);
  }
  // The channel came back: queues reset and the service told.
  ASSERT_TRUE(service.deliver(session_packet_14_t(4)));
  EXPECT_EQ(screen_calls.back(), "reset");
  EXPECT_EQ(service.sent_as<session_packet_14_t>(service.link.sent.size() - 1).step, 5);
}

}  // namespace
}  // namespace app

namespace app {
namespace {

class listener_t final : public i_permission_listener_t {
 public:
  void permission_changed(std::uint32_t permission, permission_state_t) override {
    seen.push_back(permission);
  }
  std::vector<std::uint32_t> seen;
};

TEST_F(outgoing_session_fixture_t, permission_listeners_get_the_first_states_and_each_change) {
  auto session = make();
  listener_t listener;
  session->add_permission_listener(&listener);
  session->add_permission_listener(&listener);
  EXPECT_EQ(listener.seen, std::vector<std::uint32_t>({5, 7, 0, 10, 8}));
  listener.seen.clear();
  ASSERT_TRUE(service.deliver_from_peer(permission_notice_packet_t(permission_vpn, 0x9)));
  EXPECT_EQ(listener.seen, std::vector<std::uint32_t>({permission_vpn}));
  session->remove_permission_listener(&listener);
  ASSERT_TRUE(service.deliver_from_peer(permission_notice_packet_t(permission_vpn, 0x8)));
  EXPECT_EQ(listener.seen.size(), 1u);
  // The headless panel listens from the start.
  session->start();
  EXPECT_TRUE(ui.called("permission 5 8"));
}

TEST_F(outgoing_session_fixture_t, first_reports_meet_the_local_preferences_once) {
  test::settings_provider_t settings;
  settings.set_user("tq.security.frontend_clipboard", "false");
  settings.set_user("tq.security.sess.lock_remote_account", "true");
  // The application's sync mode follows: first our wishes, then what the
  // peer lets pass.
  platform::test::memory_clipboard_t general;
  clipboard_monitor_t monitor(general, false);
  outgoing_session_config_t config;
  config.settings = settings.provider.get();
  config.clipboard = &monitor;
  auto session = make(config);
  EXPECT_TRUE(session->permission_state(permission_clipboard).is_disabled());
  EXPECT_TRUE(session->permission_state(permission_lock_desk).is_enabled());
  EXPECT_EQ(monitor.sync_mode(), 0u);
  const std::size_t before = service.link.sent.size();

  // Allowed and enabled by the peer, off here: option 3 = 0, kept off.
  const std::uint32_t allowed_enabled = permission_allowed | permission_enabled | 8;
  ASSERT_TRUE(
      service.deliver_from_peer(permission_notice_packet_t(permission_clipboard, allowed_enabled)));
  EXPECT_TRUE(session->permission_state(permission_clipboard).is_disabled());
  ASSERT_EQ(service.link.sent.size(), before + 1);
  // The second report is taken as the peer says.
  ASSERT_TRUE(
      service.deliver_from_peer(permission_notice_packet_t(permission_clipboard, allowed_enabled)));
  EXPECT_TRUE(session->permission_state(permission_clipboard).is_enabled());
  EXPECT_EQ(service.link.sent.size(), before + 1);
  // Without "clipboard_split" files go with texts.
  EXPECT_EQ(monitor.sync_mode(), clipboard_sync_text | clipboard_sync_files);
  ASSERT_TRUE(service.deliver_from_peer(
      permission_notice_packet_t(permission_clipboard, permission_enabled | 8)));
  EXPECT_EQ(monitor.sync_mode(), 0u);
  ASSERT_TRUE(
      service.deliver_from_peer(permission_notice_packet_t(permission_clipboard, allowed_enabled)));
  EXPECT_EQ(monitor.sync_mode(), clipboard_sync_text | clipboard_sync_files);
  EXPECT_EQ(service.link.sent.size(), before + 1);
  // Lock desk: the peer allows, the enabled bit is ours, option 16 tells.
  ASSERT_TRUE(service.deliver_from_peer(
      permission_notice_packet_t(permission_lock_desk, permission_allowed | 8)));
  EXPECT_TRUE(session->permission_state(permission_lock_desk).is_enabled());
  EXPECT_EQ(service.link.sent.size(), before + 2);
  // Privacy without a stored preference is off: an enabled report is answered.
  ASSERT_TRUE(service.deliver_from_peer(
      permission_notice_packet_t(permission_privacy_feature, allowed_enabled)));
  EXPECT_TRUE(session->permission_state(permission_privacy_feature).is_disabled());
  EXPECT_EQ(service.link.sent.size(), before + 3);
}

}  // namespace
}  // namespace app

namespace app {
namespace {

TEST(terminal_user_address, domain_and_user_after_the_first_slash) {
  terminal_user_t user = terminal_user_from_address("123456789/DOM\\alice");
  EXPECT_STREQ(user.domain().c_str(), "DOM");
  EXPECT_STREQ(user.user().c_str(), "alice");
  user = terminal_user_from_address("123456789/a/b/carol");
  EXPECT_STREQ(user.domain().c_str(), "a/b");
  EXPECT_STREQ(user.user().c_str(), "carol");
  EXPECT_EQ(terminal_user_from_address("123456789/").console_flag(), 1u);
}

TEST_F(outgoing_session_fixture_t, a_typed_user_is_chosen_without_the_dialog_once) {
  outgoing_session_config_t config;
  config.typed_address = "123456789/DOM\\alice";
  auto session = make(config);
  session->start();
  ASSERT_TRUE(service.deliver(terminal_user_packet_t(terminal_user_packet_t::kind_list)));
  auto choice = service.sent_as<terminal_user_packet_t>(service.link.sent.size() - 1);
  EXPECT_EQ(choice.kind, terminal_user_packet_t::kind_choice);
  EXPECT_STREQ(choice.current_user.domain().c_str(), "DOM");
  EXPECT_STREQ(choice.current_user.user().c_str(), "alice");
  EXPECT_FALSE(ui.called("terminal user dialog 3 0"));
  // The next list is the user's to choose from.
  ASSERT_TRUE(service.deliver(terminal_user_packet_t(terminal_user_packet_t::kind_list)));
  EXPECT_TRUE(ui.called("terminal user dialog 3 0"));
}

TEST_F(outgoing_session_fixture_t, a_plain_address_shows_the_terminal_user_dialog) {
  auto session = make();
  session->start();
  const std::size_t before = service.link.sent.size();
  ASSERT_TRUE(service.deliver(terminal_user_packet_t(terminal_user_packet_t::kind_list)));
  EXPECT_TRUE(ui.called("terminal user dialog 3 0"));
  EXPECT_EQ(service.link.sent.size(), before);
}

// The dialog's answer: a chosen user goes to the peer as the choice.
TEST_F(outgoing_session_fixture_t, the_chosen_terminal_user_goes_to_the_peer) {
  auto session = make();
  session->start();
  terminal_user_t user;
  user.set_domain("CORP");
  user.set_user("bob");
  user.set_number(7);
  session->terminal_user_chosen(true, user);
  auto choice = service.sent_as<terminal_user_packet_t>(service.link.sent.size() - 1);
  EXPECT_EQ(choice.kind, terminal_user_packet_t::kind_choice);
  EXPECT_STREQ(choice.current_user.qualified_name().c_str(), "CORP/bob");
  EXPECT_EQ(choice.current_user.number(), 7u);
}

}  // namespace
}  // namespace app

namespace app {
namespace {

TEST_F(outgoing_session_fixture_t, settings_are_reported_once_and_a_reconnect_opens_anew) {
  test::usage_events_t usage;
  outgoing_session_config_t config;
  config.usage = &usage;
  auto session = make(config);
  std::vector<std::string> reopened;
  session->set_reconnect_handler([&](const base::string_t& address, std::uint32_t features) {
    reopened.push_back(std::string(address.c_str()) + " " + std::to_string(features));
  });
  session->start();
  accept(*session);
  ASSERT_TRUE(service.deliver(session_result_packet_t(result_t::from_desk_rt_code(3))));
  session->reconnect();
  EXPECT_EQ(reopened, std::vector<std::string>({"peer 125"}));
  EXPECT_EQ(destroyed, 1);
  ASSERT_EQ(usage.lines.size(), 1u);
  EXPECT_EQ(usage.lines[0], "3,1 session_settings featflag=125;quality=0;conflag=0;contype=0");
}

}  // namespace
}  // namespace app

namespace app {
namespace {

std::string file_text(const std::string& path) {
  std::string text;
  if (FILE* in = std::fopen(path.c_str(), "rb")) {
    char buffer[64];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
    std::fclose(in);
  }
  return text;
}

TEST_F(outgoing_session_fixture_t, thumbnail_answers_of_more_than_sixteen_bytes_are_stored) {
  outgoing_session_config_t config;
  config.thumbnail_path = dir / "thumb.png";
  auto session = make(config);
  int changed = 0;
  session->set_thumbnail_handler([&] { ++changed; });
  {
    FILE* out = std::fopen(config.thumbnail_path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fputs("old", out);
    std::fclose(out);
  }
  const std::string sixteen(16, 'a');
  ASSERT_TRUE(service.deliver_from_peer(
      thumbnail_packet_t::answer(base::auto_blob_t(sixteen.data(), 16), base::auto_blob_t())));
  EXPECT_EQ(file_text(config.thumbnail_path), "old");
  const std::string twenty(20, 'b');
  ASSERT_TRUE(service.deliver_from_peer(
      thumbnail_packet_t::answer(base::auto_blob_t(twenty.data(), 20), base::auto_blob_t())));
  EXPECT_EQ(file_text(config.thumbnail_path), twenty);
  EXPECT_EQ(changed, 2);
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// The peer's system information reaches the pending listener with the
// record as sent; a refusal aborts it, and so does the session's close.
TEST_F(outgoing_session_fixture_t, the_peers_system_information_reaches_the_pending_listener) {
  struct listener_t final : i_system_information_listener_t {
    void on_system_information(const base::system_info_t& record) override {
      heard.push_back(std::string(record.host_name.c_str()) + " " +
                      (record.interfaces.empty() ? "-" : record.interfaces[0].mac.c_str()));
    }
    void on_system_information_aborted() override { heard.push_back("aborted"); }
    std::vector<std::string> heard;
  };
  auto session = make();
  session->start();
  session_packet_01_t accepted;
  accepted.identity.client_id = 123456789;
  accepted.capabilities.bits = test::capabilities_of({"sysinfo"});
  ASSERT_TRUE(service.deliver(accepted));
  ASSERT_NE(session->session_actions(), nullptr);

  auto listener = std::make_shared<listener_t>();
  ASSERT_TRUE(session->session_actions()->request_system_information(listener));
  EXPECT_EQ(service.sent_lines().back(), "opt 15=0");
  base::system_info_t record;
  record.host_name = "desk-a";
  base::system_info_t::interface_t card;
  card.name = "eth0";
  card.mac = "02:00:00:00:00:01";
  record.interfaces.append(card);
  ASSERT_TRUE(service.deliver_from_peer(system_info_packet_t(record, 0)));
  // A refused request: the listener hears the refusal, not an empty record.
  ASSERT_TRUE(session->session_actions()->request_system_information(listener));
  ASSERT_TRUE(service.deliver_from_peer(
      system_info_packet_t(base::system_info_t(), system_info_packet_t::status_not_permitted)));
  EXPECT_EQ(listener->heard, (std::vector<std::string>{"desk-a 02:00:00:00:00:01", "aborted"}));

  // Still waiting when the session closes: aborted, and let go.
  listener->heard.clear();
  ASSERT_TRUE(session->session_actions()->request_system_information(listener));
  session->close(false, true);
  EXPECT_EQ(listener->heard, (std::vector<std::string>{"aborted"}));
  EXPECT_EQ(listener.use_count(), 1);
}

TEST_F(outgoing_session_fixture_t, a_destroyed_session_leaves_nothing_on_the_link) {
  auto session = make();
  session->start();
  session.reset();
  EXPECT_FALSE(service.deliver(session_result_packet_t(result_t::from_desk_rt_code(3))));
  EXPECT_FALSE(service.deliver(session_packet_14_t(3)));
  EXPECT_FALSE(service.deliver_from_peer(session_packet_49_t(5)));
  for (std::uint8_t id : outgoing_session_t::service_packet_ids) {
    EXPECT_FALSE(service.link.handlers.has_handler(id)) << int(id);
  }
  EXPECT_FALSE(service.link.handlers.has_handler(0x03));
}

}  // namespace
}  // namespace app

namespace app {
namespace {

TEST_F(outgoing_session_fixture_t, feature_actions_reach_the_service) {
  auto session = make();
  session->start();
  const std::size_t before = service.link.sent.size();
  session->apply_bandwidth_limit("enable_bandwidth_limit=1,limit_after=300");
  session->apply_bandwidth_limit("enable_bandwidth_limit=1");
  session->wake_on_lan();
  session->playback_control()->set_speed(1.5f);
  session->playback_control()->set_paused(true);
  ASSERT_EQ(service.link.sent.size(), before + 4);
  auto limit = service.sent_as<session_packet_5a_t>(before);
  EXPECT_EQ(limit.enable_bandwidth_limit, 1u);
  EXPECT_EQ(limit.limit_after, 300u);
  EXPECT_EQ(service.link.sent[before + 1].bytes.at(0), 0x53);
  EXPECT_EQ(service.sent_as<playback_control_packet_t>(before + 2).value32, 15000u);
  EXPECT_TRUE(service.sent_as<playback_control_packet_t>(before + 3).flag);
  // A chat message goes to the peer inside the session channel, queue 5.
  session->send_chat_message("hi");
  auto envelope = service.sent_as<channel_envelope_packet_t>(service.link.sent.size() - 1);
  EXPECT_EQ(envelope.queue, 5);
}

}  // namespace
}  // namespace app

namespace app {
namespace {

TEST_F(outgoing_session_fixture_t, a_restarted_peer_online_again_is_reconnected) {
  auto session = make();
  std::vector<std::string> reopened;
  session->set_reconnect_handler(
      [&](const base::string_t& address, std::uint32_t) { reopened.push_back(address.c_str()); });
  session->start();
  accept(*session);
  session->auth().set_restart_pending(1);
  // Online notices of other peers, or without the online bit, change nothing.
  session->peer_online(1, 7);
  session->peer_online(0, 123456789);
  EXPECT_TRUE(reopened.empty());
  session->peer_online(1, 123456789);
  EXPECT_EQ(reopened, std::vector<std::string>({"peer"}));
  EXPECT_EQ(session->auth().restart_pending(), 0u);
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace app

namespace app {
namespace {

TEST_F(outgoing_session_fixture_t, the_start_applies_the_peers_settings_and_reports_them) {
  test::settings_provider_t settings;
  settings.set_user("tq.session.remember_settings", "true");
  settings.set_user("tq.session.quality_preset", "7:0;123456789:2");
  settings.set_user("tq.session.quality_lossless", "123456789:true");
  test::usage_events_t usage;
  outgoing_session_config_t config;
  config.settings = settings.provider.get();
  config.usage = &usage;
  auto session = make(config);
  EXPECT_EQ(session->session_settings(), nullptr);
  EXPECT_EQ(session->session_actions(), nullptr);
  session->start();
  session_packet_01_t accepted;
  accepted.identity.client_id = 123456789;
  accepted.capabilities.bits = test::capabilities_of({"lossless_codec"});
  ASSERT_TRUE(service.deliver(accepted));
  ASSERT_TRUE(session->running());
  ASSERT_NE(session->session_settings(), nullptr);
  ASSERT_NE(session->session_actions(), nullptr);
  EXPECT_EQ(session->session_settings()->quality_preset(), 2u);
  // The peer's stored lossless wish goes out with the first status update.
  const std::vector<std::string> lines = service.sent_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "opt 19=1"), lines.end());
  EXPECT_TRUE(session->session_settings()->lossless());

  session->close(false, true);
  EXPECT_EQ(session->session_settings(), nullptr);
  EXPECT_NE(std::find(usage.lines.begin(), usage.lines.end(),
                      "3,1 session_settings featflag=125;quality=2;qmode=lossless;conflag=0;"
                      "contype=0"),
            usage.lines.end());
}

TEST_F(outgoing_session_fixture_t, window_input_reaches_the_peer_only_while_running) {
  std::int64_t now_us = 1000000;
  outgoing_session_config_t config;
  config.input_clock = [&] { return now_us; };
  auto session = make(config);
  const auto envelopes = [&] {
    std::size_t n = 0;
    for (const std::string& line : service.sent_lines()) n += line == "env" ? 1 : 0;
    return n;
  };
  session->pointer_event(0, 10, 20, 0);
  EXPECT_FALSE(session->peer_has_keyboard2());
  session->start();
  accept(*session);
  const std::size_t before = envelopes();
  EXPECT_EQ(before, 0u);
  // Moves are thinned to one per 8 ms; a click always goes.
  now_us += 20000;
  session->pointer_event(0, 10, 20, 0);
  now_us += 1000;
  session->pointer_event(0, 11, 20, 0);
  session->pointer_event(1, 11, 20, 0);
  now_us += 9000;
  session->pointer_event(0, 12, 20, 0);
  EXPECT_EQ(envelopes(), 3u);
  session->close(false, true);
  now_us += 20000;
  session->pointer_event(0, 40, 40, 0);
  EXPECT_EQ(envelopes(), 3u);
}

// The start hands the local layout to the panel and takes its answer as the
// keyboard mode; the peer's layout then decides whether the layouts
// differ, and a key after a local switch tells the peer (option 14).
TEST_F(outgoing_session_fixture_t, the_local_layout_is_reported_at_start_and_followed_by_keys) {
  platform::test::scripted_layout_source_t source;
  source.layout = platform::keyboard_layout_t{};
  source.layout->layout = "de";
  test::display_panel_t panel;
  panel.keyboard_mode = 1;
  ui.set_display_panel(&panel);
  // Remembered for the peer, the answer outlives the start's reading of
  // the peer's settings.
  test::settings_provider_t settings;
  settings.set_user("tq.session.remember_settings", "true");
  outgoing_session_config_t config;
  config.settings = settings.provider.get();
  config.keyboard_layout = &source;
  auto session = make(config);
  session->start();
  session_packet_01_t accepted;
  accepted.identity.client_id = 123456789;
  accepted.capabilities.bits = test::capabilities_of({"keyboard2", "keyboard_unicode"});
  ASSERT_TRUE(service.deliver(accepted));
  EXPECT_EQ(panel.take(), (std::vector<std::string>{"keyboard layout 28", "compose"}));
  ASSERT_NE(session->session_settings(), nullptr);
  EXPECT_EQ(session->session_settings()->keyboard_mode(), 1u);
  EXPECT_FALSE(session->sends_characters());

  session->session_settings()->set_keyboard_mode(0, -1);
  struct case_t {
    std::int32_t peer;
    bool differ;
  };
  // Local 28; -1 keeps what was decided before.
  for (const case_t& c : {case_t{54, true}, case_t{28, false}, case_t{-1, false}, case_t{0, true},
                          case_t{-1, true}, case_t{28, false}}) {
    ASSERT_TRUE(service.deliver_from_peer(session_packet_1d_t(static_cast<std::uint32_t>(c.peer))));
    EXPECT_EQ(session->keyboard_layouts_differ(), c.differ) << c.peer;
    EXPECT_EQ(session->sends_characters(), c.differ) << c.peer;
  }

  ASSERT_TRUE(service.deliver_from_peer(permission_notice_packet_t(permission_input, 0xb)));
  const auto options_14 = [&] {
    const std::vector<std::string> lines = service.sent_lines();
    return std::count(lines.begin(), lines.end(), "opt 14=0");
  };
  key_event_t key;
  key.key = 58;
  // The start read the layout already: nothing to tell.
  EXPECT_TRUE(session->key_event(key, true));
  EXPECT_EQ(options_14(), 0);
  {
    std::lock_guard<std::mutex> guard(source.lock);
    source.layout->layout = "fr";
  }
  EXPECT_TRUE(session->key_event(key, true));
  EXPECT_EQ(options_14(), 1);
  EXPECT_TRUE(session->keyboard_layouts_differ());
  EXPECT_EQ(panel.take(), (std::vector<std::string>{"compose", "layout 54"}));
  session.reset();
  ui.set_display_panel(nullptr);
}

TEST_F(outgoing_session_fixture_t, a_playback_reads_no_local_layout) {
  platform::test::scripted_layout_source_t source;
  source.layout = platform::keyboard_layout_t{};
  test::display_panel_t panel;
  ui.set_display_panel(&panel);
  outgoing_session_config_t config;
  config.kind = outgoing_session_config_t::kind_playback;
  config.recording_path = "/tmp/x/rec.korvane";
  config.keyboard_layout = &source;
  auto session = make(config);
  session->start();
  EXPECT_EQ(session->state(), outgoing_session_t::state_t::state_running);
  EXPECT_EQ(source.reads, 0);
  EXPECT_TRUE(panel.take().empty());
  session.reset();
  ui.set_display_panel(nullptr);
}

// The window's cancel and "does it run" over the clipboard channel the
// session owns, for the peer's last offer: it runs while its file list is
// awaited; a cancel then asks the peer to drop it, and afterwards stops the
// fetching here.
TEST_F(outgoing_session_fixture_t, the_clipboard_transfer_is_asked_about_and_cancelled) {
  platform::test::memory_clipboard_t general;
  platform::test::memory_clipboard_t board;
  clipboard_monitor_t monitor(general, false);
  test::clipboard_files_t files;
  outgoing_session_config_t config;
  config.clipboard = &monitor;
  config.general_board = &general;
  config.private_board = &board;
  config.clipboard_files = &files;
  // Remembered, the clipboard switch closes the channel.
  test::settings_provider_t settings;
  settings.set_user("tq.session.remember_settings", "true");
  config.settings = settings.provider.get();
  auto session = make(config);
  const auto clipboard_lines = [&] {
    std::vector<std::string> out;
    for (const std::string& line : service.sent_lines()) {
      if (line.rfind("clip ", 0) == 0) out.push_back(line);
    }
    return out;
  };
  // Before the channel exists and before any offer: nothing happens.
  session->cancel_clipboard_transfer();
  EXPECT_FALSE(session->clipboard_transfer_runs());
  session->start();
  accept(*session);
  session->cancel_clipboard_transfer();
  EXPECT_FALSE(session->clipboard_transfer_runs());
  EXPECT_TRUE(clipboard_lines().empty());

  // Waiting for its list: a cancel drops the offer here and asks the peer
  // nothing (0x17 kind 2 would ask for its list).
  ASSERT_TRUE(service.deliver_from_peer(session_packet_17_b_t(1, 0x1234)));
  EXPECT_EQ(session->peer_information().clipboard_transfer_id, 0x1234u);
  EXPECT_TRUE(session->clipboard_transfer_runs());
  session->cancel_clipboard_transfer();
  EXPECT_FALSE(session->clipboard_transfer_runs());
  EXPECT_FALSE(session->paste_clipboard_files());
  EXPECT_TRUE(clipboard_lines().empty());
  // The session's paste reaches the newest offer.
  ASSERT_TRUE(service.deliver_from_peer(session_packet_17_b_t(1, 0x2345)));
  files.take();
  EXPECT_TRUE(session->paste_clipboard_files());
  EXPECT_EQ(files.take(), (std::vector<std::string>{"paste 9029"}));

  // With its list the offer fetches; a cancel stops it here and it goes.
  ASSERT_TRUE(service.deliver_from_peer(session_packet_17_b_t(1, 0x5678)));
  ASSERT_TRUE(service.deliver_from_peer(session_packet_17_b_t(
      3, 0x5678, base::auto_acquire_t<clip_file_list_t>(new clip_file_list_t))));
  EXPECT_FALSE(session->clipboard_transfer_runs());
  files.take();
  session->cancel_clipboard_transfer();
  EXPECT_EQ(files.take(), (std::vector<std::string>{"stop 22136", "~offer 22136"}));
  session->cancel_clipboard_transfer();
  EXPECT_TRUE(files.take().empty());
  EXPECT_TRUE(clipboard_lines().empty());

  // Switching the clipboard off drops the channel and its offers with it.
  ASSERT_TRUE(service.deliver_from_peer(session_packet_17_b_t(1, 0x9abc)));
  EXPECT_TRUE(session->clipboard_transfer_runs());
  ASSERT_NE(session->session_settings(), nullptr);
  session->session_settings()->set_clipboard_enabled(false);
  EXPECT_EQ(session->peer_information().clipboard_transfer_id, 0u);
  EXPECT_FALSE(session->clipboard_transfer_runs());
  session->cancel_clipboard_transfer();
  EXPECT_TRUE(clipboard_lines().empty());
  session.reset();
}

}  // namespace
}  // namespace app

namespace app {
namespace {

TEST_F(threaded_session_fixture_t, the_peers_sound_passes_its_gate_while_the_session_runs) {
  platform::test::pulled_audio_playback_t output;
  outgoing_session_config_t config = threaded_config();
  config.audio_output = &output;
  session = make(config);
  ASSERT_NE(session->session_audio(), nullptr);
  start_running(123456789);
  const std::vector<std::string> lines = service.sent_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "opt 2=1"), lines.end());

  // Frames that do not decode are queued as silence; the peer's pause
  // (0x43 kind 2, flag 2) holds the next one back.
  const std::vector<std::uint8_t> garbage{0x03, 0x00};
  const base::auto_blob_t frame(garbage.data(), static_cast<std::uint32_t>(garbage.size()));
  ASSERT_TRUE(service.deliver_from_peer(audio_data_packet_t(0, frame)));
  ASSERT_TRUE(service.deliver_from_peer(audio_data_packet_t(1, frame)));
  EXPECT_EQ(session->session_audio()->queued(), 2u);
  ASSERT_TRUE(service.deliver_from_peer(feature_control_packet_t(2, 2, audio_gate_t::flag_pause)));
  ASSERT_TRUE(service.deliver_from_peer(audio_data_packet_t(3, frame)));
  EXPECT_EQ(session->session_audio()->queued(), 2u);

  base::test::on_control_thread(dispatcher, [&] { session->close(false, true); });
  base::test::on_control_thread(dispatcher, [] {});
  EXPECT_FALSE(output.running());
  ASSERT_TRUE(service.deliver_from_peer(audio_data_packet_t(4, frame)));
  session.reset();
}

TEST_F(threaded_session_fixture_t, a_session_to_this_machine_plays_no_sound) {
  session = make(threaded_config());
  start_running(42);
  const std::vector<std::string> lines = service.sent_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "opt 2=0"), lines.end());
  EXPECT_FALSE(session->session_audio()->playing());
}

}  // namespace
}  // namespace app

namespace app {
namespace {

TEST_F(outgoing_session_fixture_t, a_changed_account_lock_setting_reaches_a_peer_that_allows_it) {
  test::settings_provider_t settings;
  test::usage_events_t usage;
  outgoing_session_config_t config;
  config.settings = settings.provider.get();
  config.usage = &usage;
  auto session = make(config);
  session->start();
  accept(*session);
  ASSERT_TRUE(service.deliver_from_peer(permission_notice_packet_t(permission_lock_desk, 0x3)));
  ASSERT_TRUE(session->permission_state(permission_lock_desk).is_allowed());
  const std::size_t before = service.sent_lines().size();
  settings.set_user("tq.security.sess.lock_remote_account", "1");
  EXPECT_TRUE(session->permission_state(permission_lock_desk).is_enabled());
  const std::vector<std::string> lines = service.sent_lines();
  ASSERT_GT(lines.size(), before);
  EXPECT_EQ(lines.back(), "opt 16=1");
  settings.set_user("tq.security.sess.lock_remote_account", "0");
  settings.set_user("tq.security.sess.lock_remote_account", "1");
  EXPECT_EQ(service.sent_lines().back(), "opt 16=1");
  // Each state is reported once.
  EXPECT_EQ(std::count(usage.lines.begin(), usage.lines.end(), "3,1 lock lock=1"), 1);
  EXPECT_EQ(std::count(usage.lines.begin(), usage.lines.end(), "3,1 lock lock=0"), 1);
  session->close(false, true);
}

// The restart dialog opens on the service's action 5 only when the window
// armed it, and any action disarms it.
TEST_F(outgoing_session_fixture_t, the_restart_dialog_needs_an_armed_request) {
  auto session = make();
  session->start();
  accept(*session);
  session_actions_t* actions = session->session_actions();
  ASSERT_NE(actions, nullptr);
  struct step_t {
    bool arm;
    std::uint32_t action;
    bool dialog;
  };
  const step_t steps[] = {
      {false, 5, false}, {true, 5, true}, {false, 5, false}, {true, 7, false}, {false, 5, false},
  };
  const auto dialogs = [&] {
    const std::vector<std::string> calls = ui.calls();
    return std::count(calls.begin(), calls.end(), "remote restart dialog peer 0");
  };
  for (const step_t& step : steps) {
    if (step.arm) actions->arm_restart_dialog();
    const auto before = dialogs();
    ASSERT_TRUE(service.deliver(session_action_packet_t(step.action)));
    EXPECT_EQ(dialogs() - before, step.dialog ? 1 : 0) << step.arm << " " << step.action;
  }
  session->close(false, true);
}

// The peer's notices: class 13 sets the current viewport's flag (kind 0
// on), class 17 in state 1 shows the privacy errors; others change nothing.
TEST_F(outgoing_session_fixture_t, privacy_and_viewport_notices) {
  test::remote_image_t image;
  screen_image = &image;
  auto session = make();
  session->start();
  accept(*session);
  struct case_t {
    option_reply_packet_t notice;
    const char* error;  // null: none
    bool flag;
  };
  const case_t cases[] = {
      {option_reply_packet_t(13, 0, 0), nullptr, true},
      {option_reply_packet_t(13, 1, 0), nullptr, false},
      {option_reply_packet_t(13, 0, 1), nullptr, true},
      {option_reply_packet_t(17, 1, 1, 4), "error 14 4", true},
      {option_reply_packet_t(17, 2, 1), "error 15 0", true},
      {option_reply_packet_t(17, 3, 1), "error 16 0", true},
      {option_reply_packet_t(17, 0, 1), nullptr, true},
      {option_reply_packet_t(17, 9, 1), nullptr, true},
      {option_reply_packet_t(17, 1, 2), nullptr, true},
      {option_reply_packet_t(12, 1, 1), nullptr, true},
  };
  for (const case_t& c : cases) {
    const std::size_t before = ui.calls().size();
    ASSERT_TRUE(service.deliver_from_peer(c.notice));
    const std::vector<std::string> calls = ui.calls();
    const bool errored =
        std::any_of(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end(),
                    [](const std::string& line) { return line.rfind("error", 0) == 0; });
    if (c.error != nullptr) {
      EXPECT_NE(
          std::find(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end(), c.error),
          calls.end())
          << c.error;
    } else {
      EXPECT_FALSE(errored) << int(c.notice.option) << " " << c.notice.value;
    }
    EXPECT_EQ(image.viewport, c.flag) << int(c.notice.option) << " " << c.notice.value;
  }
  session->close(false, true);
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// A peer that asks for a code gets the dialog and the code while the
// feature switch is on (the built-in default), read when it asks; off, the
// request is passed over.
TEST_F(outgoing_session_fixture_t, a_code_request_follows_the_two_factor_switch) {
  struct case_t {
    const char* value;
    bool asked;
  };
  for (const case_t c :
       {case_t{nullptr, true}, case_t{"true", true}, case_t{"false", false}, case_t{"0", false}}) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "<default>");
    test::settings_provider_t settings;
    if (c.value != nullptr) settings.set_user("tq.features.two_factor_auth", c.value);
    outgoing_session_config_t config;
    config.settings = settings.provider.get();
    ui.set_two_factor_code("123456");
    auto session = make(config);
    session->start();
    const std::size_t sent = service.link.sent.size();
    ASSERT_TRUE(service.deliver(auth_state_packet_t(auth_state_packet_t::kind_further_step)));
    const std::vector<std::uint8_t> ids = service.sent_ids();
    const std::vector<std::uint8_t> after(ids.begin() + static_cast<std::ptrdiff_t>(sent),
                                          ids.end());
    if (c.asked) {
      ASSERT_EQ(after, std::vector<std::uint8_t>({0x51}));
      EXPECT_STREQ(service.sent_as<session_packet_51_t>(sent).text.c_str(), "123456");
    } else {
      EXPECT_TRUE(after.empty());
    }
    session.reset();
    ui.set_two_factor_code({});
  }
}

// A restart the user asks for goes on when the service issues the one-time
// token: the connect logic answers with the kind the request asked for.
TEST_F(outgoing_session_fixture_t, a_restart_the_user_asks_for_goes_on_with_the_token) {
  struct case_t {
    std::uint32_t mode;
    const char* user;
    std::uint32_t kind;
  };
  for (const case_t c : {case_t{1, nullptr, session_packet_1e_t::kind_complete_1},
                         case_t{2, nullptr, session_packet_1e_t::kind_complete_2},
                         case_t{3, "admin", session_packet_1e_t::kind_complete_texts}}) {
    SCOPED_TRACE(c.mode);
    auto session = make();
    session->start();
    accept(*session);
    if (c.user == nullptr) {
      session->session_actions()->request_remote_restart(c.mode);
    } else {
      session->session_actions()->request_remote_restart_with_credentials(c.mode, c.user, "pw");
    }
    ASSERT_EQ(service.sent_as<session_packet_1e_t>(service.link.sent.size() - 1).kind,
              session_packet_1e_t::kind_request);
    ASSERT_TRUE(service.deliver(session_packet_15_t(session_packet_15_t::kind_second_pair,
                                                    bytes_of(16, 0x77), bytes_of(4, 0x31))));
    const auto answer = service.sent_as<session_packet_1e_t>(service.link.sent.size() - 1);
    EXPECT_EQ(answer.kind, c.kind);
    if (c.user != nullptr) {
      EXPECT_STREQ(answer.text_a.c_str(), c.user);
      EXPECT_STREQ(answer.text_b.c_str(), "pw");
    }
    EXPECT_EQ(session->auth().restart_pending(), c.mode);
    EXPECT_STREQ(session->auth().pending_volatile_key().c_str(), "31313131");
    session->close(false, true);
  }
}

// The peer's own wish to switch sides is answered with the switch request
// (action 0); the service's acknowledgement of a restart request reaches
// the window.
TEST_F(outgoing_session_fixture_t, the_peers_switch_and_the_restart_acknowledgement_are_acted_on) {
  auto session = make();
  session->start();
  // Before the session runs there is nothing to switch.
  ASSERT_TRUE(service.deliver(session_packet_14_t(6)));
  EXPECT_EQ(service.sent_ids(), std::vector<std::uint8_t>({0x00}));
  accept(*session);
  const std::size_t sent = service.link.sent.size();
  ASSERT_TRUE(service.deliver(session_packet_14_t(6)));
  ASSERT_EQ(service.link.sent.size(), sent + 1);
  EXPECT_EQ(service.sent_as<session_action_packet_t>(sent).kind,
            session_action_packet_t::kind_switch_sides);
  ASSERT_TRUE(service.deliver(session_packet_1e_t(session_packet_1e_t::kind_host_request)));
  EXPECT_TRUE(ui.called("remote restart acknowledged 1"));
}

// The remote image starts with the peer's stored night mode, and the
// quality goes out with force: adaptive quality sends options 1 and 8
// before its preset.
TEST_F(outgoing_session_fixture_t, the_start_brings_the_stored_night_mode_and_forced_quality) {
  test::remote_image_t image;
  screen_image = &image;
  test::settings_provider_t settings;
  settings.set_user("tq.session.remember_settings", "true");
  settings.set_user("tq.session.night_mode", "123456789:true");
  settings.set_user("tq.features.quality_adaptive", "true");
  settings.set_user("tq.image.quality_adaptive", "true");
  settings.set_user("tq.image.quality_preset", "1");
  outgoing_session_config_t config;
  config.settings = settings.provider.get();
  auto session = make(config);
  session->start();
  session_packet_01_t accepted;
  accepted.identity.client_id = 123456789;
  accepted.capabilities.bits = test::capabilities_of({"quality_adaptive"});
  ASSERT_TRUE(service.deliver(accepted));
  ASSERT_TRUE(session->running());
  EXPECT_TRUE(image.night);
  const std::vector<std::string> lines = service.sent_lines();
  const auto first = std::find(lines.begin(), lines.end(), "opt 1=7");
  ASSERT_NE(first, lines.end());
  ASSERT_LT(first + 2, lines.end());
  EXPECT_EQ(*(first + 1), "opt 8=20");
  EXPECT_EQ(*(first + 2), "opt 7=2");
  session->close(false, true);
}

// "tq.audio.playback_mode" 0 is no audio: option 2 goes out as 0 and the
// audio permission stays off.
TEST_F(outgoing_session_fixture_t, the_audio_playback_setting_switches_the_sound_off) {
  for (const char* mode : {"0", "1"}) {
    SCOPED_TRACE(mode);
    test::settings_provider_t settings;
    settings.set_user("tq.audio.playback_mode", mode);
    outgoing_session_config_t config;
    config.settings = settings.provider.get();
    auto session = make(config);
    EXPECT_EQ(session->permission_state(permission_audio).is_disabled(), mode[0] == '0');
    session->start();
    const std::size_t sent = service.link.sent.size();
    accept(*session);
    const std::vector<std::string> lines = service.sent_lines();
    EXPECT_EQ(lines.at(sent), std::string("opt 2=") + (mode[0] == '0' ? "0" : "1"));
    session->close(false, true);
  }
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// The peer's identity names the recorded peer; the path typed stays on it.
TEST_F(outgoing_session_fixture_t, the_accepted_peer_is_recorded_with_the_path_typed) {
  const struct {
    const char* typed;
    const char* alias;
    std::uint32_t client_id;
    const char* recorded;
  } rows[] = {
      {"123456789/files", "peer@home", 123456789, "peer@home/files"},
      {"123456789", "", 123456789, "123456789"},
      {"123456789/x", "-", 123456789, "123456789/x"},
      {"123456789", "", 0, ""},  // no identity of the peer's: nothing recorded
  };
  for (const auto& row : rows) {
    outgoing_session_config_t config;
    config.typed_address = row.typed;
    std::vector<std::pair<std::string, std::uint32_t>> recorded;
    config.record_peer = [&](const base::string_t& address, std::uint32_t id) {
      recorded.push_back({address.c_str(), id});
    };
    auto session = make(config);
    session->start();
    session_packet_01_t accepted;
    accepted.identity.client_id = row.client_id;
    accepted.identity.alias = row.alias;
    ASSERT_TRUE(service.deliver(accepted));
    if (row.client_id == 0) {
      EXPECT_TRUE(recorded.empty());
      // The peer's description after the acceptance names it.
      user_identity_t peer;
      peer.client_id = 555;
      const session_packet_0c_t described(peer, capabilities_t(), tqnet::connection_flags_t(),
                                          tqnet::feature_word_t(), string_map_t());
      ASSERT_TRUE(service.deliver(described));
      ASSERT_EQ(recorded.size(), 1u);
      EXPECT_EQ(recorded[0].first, "555");
      ASSERT_TRUE(service.deliver(described));
      EXPECT_EQ(recorded.size(), 1u);  // once per session
      session->close(false, true);
      continue;
    }
    ASSERT_EQ(recorded.size(), 1u) << row.typed;
    EXPECT_EQ(recorded[0].first, row.recorded);
    EXPECT_EQ(recorded[0].second, row.client_id);
    session->close(false, true);
  }
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// Asking the service to wake the peer counts as a use of Wake-on-LAN, each
// time it is asked.
TEST_F(outgoing_session_fixture_t, a_wake_request_is_reported_as_a_use_of_wake_on_lan) {
  test::usage_events_t usage;
  outgoing_session_config_t config;
  config.usage = &usage;
  auto session = make(config);
  session->start();
  accept(*session);
  const std::size_t before = service.link.sent.size();
  session->wake_on_lan();
  session->wake_on_lan();
  ASSERT_EQ(service.link.sent.size(), before + 2);
  EXPECT_EQ(service.link.sent[before].bytes.at(0), 0x53);
  EXPECT_EQ(std::count(usage.lines.begin(), usage.lines.end(), "3,1 wol "), 2);
  session->close(false, true);
}

// The peer's tunnel rules handed to the service at the start count as a use
// of tunnels, once, with each set's rule count; no rules are no use, and a
// set the user replaces later is not counted again.
TEST_F(outgoing_session_fixture_t, tunnel_rules_are_reported_once_with_their_counts) {
  const struct {
    const char* fwd;
    const char* bwd;
    std::vector<std::string> reported;
  } cases[] = {
      {"8080@localhost:80,9090@localhost:90,",
       "2222@localhost:22,",
       {"3,1 tcp_tunnel fwd_count=2;bwd_count=1"}},
      {"", "2222@localhost:22,", {"3,1 tcp_tunnel bwd_count=1"}},
      {"", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fwd) + " | " + c.bwd);
    test::settings_provider_t settings;
    settings.set_user("tq.features.tcp_tun", "true");
    settings.set_user("tq.session.tcp_tunneling.fwd.local.123456789", c.fwd);
    settings.set_user("tq.session.tcp_tunneling.bwd.local.123456789", c.bwd);
    test::usage_events_t usage;
    outgoing_session_config_t config;
    config.settings = settings.provider.get();
    config.usage = &usage;
    auto session = make(config);
    session->start();
    accept(*session);
    std::string error;
    ASSERT_TRUE(session->set_tunnel_rules(true, "7070@localhost:70", error)) << error;
    std::vector<std::string> tunnels;
    for (const std::string& line : usage.lines) {
      if (line.rfind("3,1 tcp_tunnel", 0) == 0) tunnels.push_back(line);
    }
    std::vector<std::string> wanted = c.reported;
    // With no rules at the start, the user's first set is the first use.
    if (wanted.empty()) wanted.push_back("3,1 tcp_tunnel fwd_count=1");
    EXPECT_EQ(tunnels, wanted);
    session->close(false, true);
  }
}

// A frontend that stops closes its sessions on its control thread and goes
// before the close steps they posted run: the session still counts its
// settings as it goes, once.
TEST_F(threaded_session_fixture_t,
       a_session_gone_before_its_close_step_still_reports_its_settings) {
  outgoing_session_config_t config = threaded_config();
  config.usage = &usage;
  session = make(config);
  start_running(123456789);
  base::test::on_control_thread(dispatcher, [&] {
    session->close(false, true);
    session.reset();
  });
  base::test::on_control_thread(dispatcher, [] {});
  EXPECT_EQ(std::count(usage.lines.begin(), usage.lines.end(),
                       "3,1 session_settings featflag=125;quality=0;conflag=0;contype=0"),
            1);
}

}  // namespace
}  // namespace app
