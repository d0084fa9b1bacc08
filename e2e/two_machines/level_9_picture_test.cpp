// At level 9 in 4:4:4 the frame B renders equals A's screen.

#include "e2e/two_machines/two_machines_test_util.h"

namespace e2e {
namespace {

TEST_F(two_machines_test, at_level_9_in_4_4_4_the_frame_b_renders_equals_a_screen) {
  KV_NEED_SESSION();
  world_t& s = w();
  if (!b_has_frame(s)) GTEST_SKIP() << no_frame_reason(s);
  // B chooses the level when its session starts: a second session, B's image
  // settings at level 9 and lossless, under a new B service that reads them.
  const std::size_t a_log_before = s.a.service_log().size();
  ASSERT_TRUE(restart_b_session(s, [&] {
    s.b.add_settings(
        "tq.image.quality_adaptive=false\ntq.image.quality_preset=0\ntq.image.quality_lossless="
        "true\n");
  }));

  x_screen_t a_screen(s.a.display(), s.a.netns_fd());
  ASSERT_TRUE(a_screen.open());
  a_screen.draw_test_picture(3);
  const rgb_image_t shown = a_screen.grab();
  const rgb_image_t seen = b_frame_matching(s, shown, 99);
  const long differing = differing_pixels(seen, shown);
  // The session's own word: A's desktop switched to full chroma when B's
  // lossless request (option 19) came, whichever way B's start sent it.
  EXPECT_NE(s.a.service_log().find("full chroma (4:4:4) on", a_log_before), std::string::npos)
      << "B's session did not turn the lossless image on" << session_report(s);
  EXPECT_EQ(differing, 0) << session_report(s);
  keep_pictures_on_failure("level_9", shown, seen);
}

}  // namespace
}  // namespace e2e
