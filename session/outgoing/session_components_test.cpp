#include "session/outgoing/session_components.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/channel/fake_packet_link_test_util.h"
#include "session/outgoing/outgoing_session_test_util.h"

namespace app {
namespace {

struct session_components_test : ::testing::Test {
  session_components_t make(bool with_factory) {
    session_screen_factory_t factory;
    if (with_factory) {
      factory = [this](i_packet_link_t*) {
        return std::make_unique<test::fake_screen_t>(&calls, &first_image, nullptr);
      };
    }
    return session_components_t(session_components_config_t{}, &channel, factory, &parts_lock,
                                nullptr);
  }

  test::fake_packet_link_t link;
  packet_channel_t channel{&link, default_channel, false};
  std::recursive_mutex parts_lock;
  std::vector<std::string> calls;
  std::function<void()> first_image;
};

TEST_F(session_components_test, a_screen_started_again_replaces_the_first_after_stopping_it) {
  session_components_t components = make(true);
  bool shown = false;
  ASSERT_TRUE(components.start_screen([&shown] { shown = true; }));
  ASSERT_TRUE(components.start_screen([&shown] { shown = true; }));
  EXPECT_EQ(calls, (std::vector<std::string>{"start", "stop", "start"}));
  first_image();
  EXPECT_TRUE(shown);
  components.with_screen([](i_session_screen_t& screen) { screen.reset_queues(); });
  components.take_screen();
  components.with_screen([](i_session_screen_t& screen) { screen.reset_queues(); });
  EXPECT_EQ(calls, (std::vector<std::string>{"start", "stop", "start", "reset", "stop"}));
}

TEST_F(session_components_test, without_a_factory_there_is_no_screen) {
  session_components_t components = make(false);
  EXPECT_FALSE(components.start_screen([] {}));
  bool reached = false;
  components.with_screen([&reached](i_session_screen_t&) { reached = true; });
  EXPECT_FALSE(reached);
  EXPECT_EQ(components.view_settings(), nullptr);
}

TEST_F(session_components_test,
       without_the_boards_and_a_dispatcher_there_is_no_channel_and_no_sound) {
  session_components_t components = make(true);
  components.open_clipboard_channel();
  EXPECT_EQ(components.clipboard_channel(), nullptr);
  EXPECT_EQ(components.release_clipboard_channel(), nullptr);
  EXPECT_EQ(components.audio(), nullptr);
  components.start_audio();
  components.stop_audio();
}

}  // namespace
}  // namespace app
