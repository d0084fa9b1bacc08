#include "session/outgoing/outgoing_start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "session/outgoing/outgoing_session_test_util.h"

namespace app {
namespace {

using test::outgoing_session_fixture_t;

// Once the first picture shows, the panel gets the channel lists, the peer
// the request for a new thumbnail with the stored one's digest, and a VPN
// session with automatic configuration starts its VPN; all of it once.
TEST_F(outgoing_session_fixture_t, the_first_image_runs_the_late_start_once) {
  test::settings_provider_t settings;
  settings.set_user("tq.vpn.auto_config", "true");
  test::usage_events_t usage;
  outgoing_session_config_t config;
  config.settings = settings.provider.get();
  config.usage = &usage;
  config.feature_flags = 0x7d | 0x80;
  config.thumbnail_path = dir / "peer.png";
  std::ofstream(config.thumbnail_path) << "abc";
  auto session = make(config);
  session->start();
  accept(*session);
  ASSERT_TRUE(first_image);
  EXPECT_NE(std::find(usage.lines.begin(), usage.lines.end(), "3,2 vpn "), usage.lines.end());
  const auto count = [&](const std::string& line) {
    const std::vector<std::string> lines = service.sent_lines();
    return std::count(lines.begin(), lines.end(), line);
  };
  EXPECT_EQ(count("thumb 420x300 32"), 0);

  first_image();
  first_image();
  EXPECT_EQ(count("thumb 420x300 32"), 1);
  // The VPN request (0x43) with its automatic configuration.
  EXPECT_EQ(count("svc 67"), 1);
  EXPECT_EQ(std::count(usage.lines.begin(), usage.lines.end(), "3,1 vpn conf=autoconf"), 1);
  const std::vector<std::string> calls = ui.calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(),
                       "channel lists 9 1,2,3,5,6,8,9,10,17,11,13,14,15,16,11"),
            1);
  session->close(false, true);
}

// The on-screen keyboard shows at the start when the peer's setting (or
// the global one) asks for it, and goes at the close.
TEST_F(outgoing_session_fixture_t, the_on_screen_keyboard_follows_its_setting_at_start) {
  for (const char* value : {"true", "false"}) {
    test::settings_provider_t settings;
    settings.set_user("tq.keyboard.show_keyboard", value);
    test::display_panel_t panel;
    ui.set_display_panel(&panel);
    outgoing_session_config_t config;
    config.settings = settings.provider.get();
    auto session = make(config);
    session->start();
    accept(*session);
    EXPECT_EQ(panel.shown, std::string(value) == "true") << value;
    session->close(false, true);
    EXPECT_FALSE(panel.shown) << value;
    session.reset();
    ui.set_display_panel(nullptr);
  }
}

// A session without the remote screen runs the same steps when the service
// says it is ready (action 14), but only with the file manager or the VPN;
// a screen session waits for its picture.
TEST_F(outgoing_session_fixture_t, a_session_without_a_screen_starts_late_on_the_services_word) {
  struct case_t {
    std::uint32_t features;
    bool late_start;
  };
  const case_t cases[] = {
      {0x02, true},
      {0x80, true},
      {0x04, false},
      {0x7d, false},
  };
  const auto lists = [&] {
    const std::vector<std::string> calls = ui.calls();
    return std::count_if(calls.begin(), calls.end(), [](const std::string& line) {
      return line.rfind("channel lists", 0) == 0;
    });
  };
  for (const case_t& c : cases) {
    outgoing_session_config_t config;
    config.feature_flags = c.features;
    auto session = make(config);
    session->start();
    accept(*session);
    const auto before = lists();
    ASSERT_TRUE(service.deliver(session_action_packet_t(14)));
    ASSERT_TRUE(service.deliver(session_action_packet_t(14)));
    EXPECT_EQ(lists() - before, c.late_start ? 1 : 0) << c.features;
    const std::vector<std::string> lines = service.sent_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "thumb 420x300 0"), 0) << c.features;
    session->close(false, true);
  }
}

// A picture kept under another name (the client id's) gives the digest
// asked with; without one the request carries none.
TEST_F(outgoing_session_fixture_t, the_thumbnail_request_asks_with_the_picture_found) {
  for (const bool found : {true, false}) {
    outgoing_session_config_t config;
    config.thumbnail_path = dir / "digest-name.png";
    if (found) {
      config.thumbnail_found = dir / "77.png";
      std::ofstream(config.thumbnail_found) << "abc";
    }
    auto session = make(config);
    session->start();
    accept(*session);
    ASSERT_TRUE(first_image);
    first_image();
    const std::vector<std::string> lines = service.sent_lines();
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(), found ? "thumb 420x300 32" : "thumb 420x300 0"), 1)
        << found;
    session->close(false, true);
    first_image = nullptr;
  }
}

}  // namespace
}  // namespace app
