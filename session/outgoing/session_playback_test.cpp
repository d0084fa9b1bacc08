#include "session/outgoing/session_playback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/outgoing/outgoing_session_test_util.h"

namespace app {
namespace {

using test::outgoing_session_fixture_t;

TEST_F(outgoing_session_fixture_t, playback_sends_its_request_and_no_options) {
  outgoing_session_config_t config;
  config.kind = outgoing_session_config_t::kind_playback;
  config.recording_path = "/tmp/x/rec.korvane";
  auto session = make(config);
  EXPECT_STREQ(session->peer_display_name().c_str(), "rec.korvane");
  EXPECT_STREQ(session->panel_title().c_str(), "tq.main_bar.session_playback_tab");
  session->start();
  EXPECT_EQ(session->state(), outgoing_session_t::state_t::state_running);
  // Of the options only the encoding mode goes in playback.
  ASSERT_EQ(service.sent_lines(), std::vector<std::string>({"svc 0", "opt 24=0", "svc 4"}));
  EXPECT_EQ(service.sent_as<connect_request_packet_t>(0).kind,
            connect_request_packet_t::kind_playback);
  EXPECT_EQ(service.installed.back(), 0x2b);

  playback_control_packet_t length(playback_control_packet_t::kind_status);
  length.value64 = 1000;
  ASSERT_TRUE(service.deliver(length));
  session->playback_control()->seek(0.5);
  EXPECT_EQ(service.sent_as<playback_control_packet_t>(3).value64, 500u);
  ASSERT_TRUE(service.deliver(playback_control_packet_t(playback_control_packet_t::kind_message)));
  auto answer = service.sent_as<playback_control_packet_t>(4);
  EXPECT_EQ(answer.kind, playback_control_packet_t::kind_switch);
  EXPECT_TRUE(answer.flag);
}

}  // namespace
}  // namespace app
