// The desktop component over the real X11 capture of a private Xvfb: what
// is drawn on the display, on an area of it or in one window arrives at the
// peer end as slices that decode to the same pixels.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/dispatch/dispatch_test_util.h"
#include "base/dispatch/event_dispatcher.h"
#include "imaging/encoder/capture_display.h"
#include "platform/capture/screen_capture.h"
#include "platform/paint_test_util.h"
#include "platform/xvfb_test_util.h"
#include "session/incoming/desktop_component.h"
#include "session/incoming/desktop_test_util.h"

namespace app {
namespace {

class quiet_session_t final : public i_desktop_session_t {
 public:
  void on_stream_suspended(bool) override {}
  void on_display_selected(std::uint32_t, const base::rect_t&) override {}
};

TEST(x11_desktop, a_drawn_rectangle_reaches_the_peer_as_the_same_pixels) {
  platform::test::xvfb_server_t server("640x480x24");
  if (!server.running()) GTEST_SKIP() << server.problem();
  ASSERT_TRUE(platform::test::fill_root_rect(0, 0, 640, 480, 0x102030));

  base::event_dispatcher_t dispatcher(3);
  dispatcher.start();
  base::wake_pipe_t workers;
  imaging::capture_display_t capture(platform::x11_screen_capture());
  test::recording_sink_t sink;
  quiet_session_t session;
  desktop_component_deps_t deps;
  deps.dispatcher = &dispatcher;
  deps.workers = &workers;
  deps.display = &capture;
  deps.sink = &sink;
  deps.session = &session;
  deps.slice_count = 4;
  auto desktop = std::make_unique<desktop_component_t>(deps);
  desktop->set_quality_level(9, true);
  desktop->set_chroma_mode(true);
  desktop->set_stream_enabled(true);
  base::test::on_control_thread(dispatcher, [&] { desktop->start(); });

  test::slice_peer_t peer;
  // True once the peer's picture shows the colour at the point (bounded).
  auto wait_for = [&](int x, int y, std::uint32_t rgb) {
    for (int i = 0; i < 1000; ++i) {
      if (!peer.receive(sink.take())) return false;
      // Only at a frame's end: its slices come in any order.
      if (peer.receiver && peer.frames > 0 && peer.slices == 0 &&
          test::rgb_at(peer.receiver->picture, x, y) == rgb) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  };
  EXPECT_TRUE(wait_for(5, 5, 0x102030));
  ASSERT_TRUE(platform::test::fill_root_rect(200, 100, 150, 90, 0xff8000));
  EXPECT_TRUE(wait_for(349, 189, 0xff8000));
  ASSERT_TRUE(peer.receiver);
  const imaging::image_t& picture = peer.receiver->picture;
  EXPECT_EQ(picture.width(), 640);
  EXPECT_EQ(test::rgb_at(picture, 200, 100), 0xff8000u);
  EXPECT_EQ(test::rgb_at(picture, 350, 190), 0x102030u);
  EXPECT_EQ(test::rgb_at(picture, 199, 99), 0x102030u);
  EXPECT_EQ(test::rgb_at(picture, 639, 479), 0x102030u);

  // Only an area of the display: the rectangle's corner at its place in it.
  desktop->select_display_area(0, base::rect_t{100, 50, 420, 290});
  EXPECT_TRUE(wait_for(100, 50, 0xff8000) && peer.receiver->picture.width() == 320);
  EXPECT_EQ(peer.receiver->picture.height(), 240);
  EXPECT_EQ(test::rgb_at(peer.receiver->picture, 99, 49), 0x102030u);
  EXPECT_EQ(test::rgb_at(peer.receiver->picture, 249, 139), 0xff8000u);

  // One window by its id, wherever it is.
  platform::test::painted_window_t window(400, 300, 160, 96, 0x2050a0);
  ASSERT_NE(window.id(), 0u);
  desktop->select_window(window.id());
  EXPECT_TRUE(wait_for(159, 95, 0x2050a0) && peer.receiver->picture.width() == 160);
  EXPECT_EQ(peer.receiver->picture.height(), 96);
  EXPECT_EQ(test::rgb_at(peer.receiver->picture, 0, 0), 0x2050a0u);

  base::test::on_control_thread(dispatcher, [&] { desktop->stop(); });
  dispatcher.stop();
}

}  // namespace
}  // namespace app
