#include "session/outgoing/pointer_capture.h"

#include <gtest/gtest.h>

#include "session/outgoing/input_forwarder.h"
#include "session/outgoing/session_out_test_util.h"

namespace app {
namespace {

using lines_t = std::vector<std::string>;

struct capture_fixture_t : ::testing::Test, test::session_parts_t {
  capture_fixture_t() {
    facts.peer_capabilities = test::capabilities_of({"relative_mouse_input", "video_mode"});
    allow(permission_input, true);
  }

  std::int64_t now_us = 0;
  session_settings_t session_settings{
      settings.provider.get(), 42, facts, permissions, sender, view, nullptr, nullptr};
  pointer_capture_t subject{facts, permissions, sender, session_settings, view};
  keyboard_layouts_t layouts{[] { return 0; }};
  input_forwarder_t input{facts,  permissions, sender,    session_settings,
                          view,   subject,     sequences, [this] {
        return now_us; },
                          layouts};
};

TEST_F(capture_fixture_t, relative_input_on_captures_and_hides_the_remote_cursor) {
  subject.set_relative_mouse(true, false);
  EXPECT_FALSE(subject.relative_mouse());
  EXPECT_EQ(panel.take(), (lines_t{"prompt 0"}));
  subject.set_relative_mouse(true, true);
  EXPECT_TRUE(subject.relative_mouse());
  EXPECT_TRUE(subject.pointer_captured());
  EXPECT_EQ(image.cursor, 0u);
  // Capturing in original size switches the view to mode 2.
  EXPECT_EQ(image.mode, 2u);
  EXPECT_EQ(peer.take(), (lines_t{"opt 23=1", "opt 6=0"}));
  EXPECT_EQ(panel.take(), (lines_t{"hide", "confine", "captured", "relative started"}));
  // Relative moves go only now.
  input.send_relative_pointer(0, 5, -6, 0);
  input.send_relative_pointer(0, 0, 0, 0);
  EXPECT_EQ(peer.take(), (lines_t{"rel 0 b0 5,-6"}));
}

TEST_F(capture_fixture_t, relative_input_off_restores_the_peers_cursor_and_view) {
  settings.set_user("tq.session.show_remote_cursor_option", "42:1");
  settings.set_user("tq.session.viewmode", "42:3");
  subject.set_relative_mouse(true, true);
  peer.take();
  subject.set_relative_mouse(false, true);
  EXPECT_FALSE(subject.pointer_captured());
  EXPECT_EQ(image.cursor, 1u);
  EXPECT_EQ(image.mode, 3u);
  EXPECT_EQ(peer.take(), (lines_t{"opt 23=0", "opt 6=1"}));
  input.send_relative_pointer(0, 5, 5, 0);
  EXPECT_TRUE(peer.take().empty());
}

TEST_F(capture_fixture_t, conditions_that_change_nothing) {
  // Automatic capture leaves the pointer alone.
  settings.set_user("tq.session.auto_mouse_capture", "42:true");
  session_settings.apply_peer_settings();
  peer.take();
  subject.set_relative_mouse(true, true);
  EXPECT_TRUE(subject.relative_mouse());
  EXPECT_FALSE(subject.pointer_captured());
  subject.set_relative_mouse(false, true);
  // Without input, without the capability, or without capture needing it.
  permissions.set_enabled(permission_input, false);
  subject.set_relative_mouse(true, true);
  EXPECT_FALSE(subject.relative_mouse());
  subject.set_pointer_capture(true, false);
  EXPECT_FALSE(subject.pointer_captured());
  permissions.set_enabled(permission_input, true);
  facts.peer_capabilities = 0;
  subject.set_relative_mouse(true, true);
  EXPECT_FALSE(subject.relative_mouse());
  EXPECT_EQ(peer.take(), (lines_t{"opt 23=1", "opt 23=0"}));
}

TEST_F(capture_fixture_t, a_release_with_a_position_moves_the_local_pointer) {
  panel.viewport = viewport_geometry_t{1000, 500, 0, 0, 500, 250, 10, 20, true};
  subject.set_relative_mouse(true, true);
  // That capture came without a position and is remembered: a release with
  // a position keeps the pointer captured.
  subject.set_pointer_capture(false, true, remote_point_t{100, 50});
  EXPECT_TRUE(subject.pointer_captured());
  // Released without a position, captured again with one: now a release
  // with a position moves the pointer there.
  subject.set_pointer_capture(false, true);
  subject.set_pointer_capture(true, true, remote_point_t{0, 0});
  EXPECT_TRUE(subject.pointer_captured());
  panel.take();
  subject.set_pointer_capture(false, true, remote_point_t{100, 50});
  EXPECT_FALSE(subject.pointer_captured());
  EXPECT_EQ(panel.take(), (lines_t{"move 60,45", "free", "show"}));
  // The pointer filter now compares with the given position.
  now_us += 9000;
  input.send_pointer(0, 100, 50, 0);
  peer.take();
  EXPECT_EQ(local_point_of(viewport_geometry_t{0, 500, 0, 0, 500, 250, 0, 0, true}, {1, 1}),
            std::nullopt);
}

TEST_F(capture_fixture_t, game_mode_is_relative_input_with_video) {
  EXPECT_TRUE(subject.game_mode_available());
  subject.set_game_mode(true);
  EXPECT_EQ(session_settings.encoding_mode(), 1u);
  EXPECT_EQ(panel.take(), (lines_t{"prompt 1"}));
  subject.set_relative_mouse(true, true);
  EXPECT_TRUE(subject.game_mode());
  facts.peer_capabilities = test::capabilities_of({"relative_mouse_input"});
  EXPECT_FALSE(subject.game_mode_available());
}

}  // namespace
}  // namespace app
