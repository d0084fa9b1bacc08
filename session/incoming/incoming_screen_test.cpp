#include "session/incoming/incoming_screen.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/dispatch/event_dispatcher.h"
#include "imaging/encoder/capture_display.h"
#include "platform/capture/capture_test_util.h"
#include "session/incoming/desktop_test_util.h"

namespace app {
namespace {

struct screen_fixture_t : ::testing::Test {
  screen_fixture_t() {
    deps.dispatcher = &dispatcher;
    deps.workers = &workers;
    deps.display = &capture_display;
    deps.sink = &sink;
    deps.slice_count = 2;
  }

  imaging::encoder_settings_t settings() {
    return screen.desktop()->pipeline().settings().snapshot();
  }

  base::event_dispatcher_t dispatcher{2};
  base::wake_pipe_t workers;
  platform::test::scripted_screen_capture_t capture;
  imaging::capture_display_t capture_display{capture};
  test::recording_sink_t sink;
  desktop_component_deps_t deps;
  state_holder_t holder;
  std::vector<std::uint32_t> audio_levels;
  incoming_screen_t screen{{[this](std::uint32_t level) { audio_levels.push_back(level); },
                            [this] { return &holder; }, [] { return std::uint64_t{1}; }}};
};

TEST_F(screen_fixture_t, the_stream_gate_holds_across_components) {
  screen.set_stream_enabled(true);
  screen.build_desktop(deps);
  EXPECT_FALSE(settings().suspended);
  screen.set_stream_enabled(false);
  EXPECT_TRUE(settings().suspended);
  screen.build_desktop(deps);  // a new component keeps the gate
  EXPECT_TRUE(settings().suspended);
  screen.release_desktop();
  EXPECT_EQ(screen.desktop(), nullptr);
  screen.set_stream_enabled(true);  // without a component: only kept
  screen.set_input_active(true);
  EXPECT_TRUE(screen.input_active());
  EXPECT_FALSE(screen.pointer_allowed());
}

TEST_F(screen_fixture_t, a_link_preset_reaches_the_encoder_and_the_audio) {
  screen.build_desktop(deps);
  screen.link_monitor().set_route(1, true);
  screen.link_monitor().on_adaptive_request(3, true);  // mode 2, local network
  const imaging::encoder_settings_t now = settings();
  EXPECT_EQ(now.quality.level(), 8);
  EXPECT_EQ(now.vp8_quality, 35u);
  EXPECT_EQ(audio_levels, (std::vector<std::uint32_t>{16}));
  // A zero rate after a new activation with a known rate: level 7, VP8 20.
  screen.link_monitor().set_rate(0.0);
  screen.link_monitor().set_rate(100.0);
  screen.link_monitor().set_rate(0.0);
  EXPECT_EQ(settings().quality.level(), 7);
  EXPECT_EQ(settings().vp8_quality, 20u);
}

}  // namespace
}  // namespace app
