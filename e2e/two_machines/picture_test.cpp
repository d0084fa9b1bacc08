// A's screen in the frame B renders.

#include "e2e/two_machines/two_machines_test_util.h"

namespace e2e {
namespace {

TEST_F(two_machines_test, a_picture_drawn_on_a_appears_in_the_frame_b_renders) {
  KV_NEED_SESSION();
  world_t& s = w();
  x_screen_t a_screen(s.a.display(), s.a.netns_fd());
  ASSERT_TRUE(a_screen.open());
  a_screen.draw_test_picture(1);
  const rgb_image_t shown = a_screen.grab();
  ASSERT_FALSE(shown.empty());
  if (!pictures_dir().empty()) {
    EXPECT_TRUE(write_png(shown, pictures_dir() + "/a_screen.png"));
  }
  // Skipping only after A's grab is checked and written leaves a_screen.png behind even when B has
  // no frame.
  if (!b_has_frame(s)) GTEST_SKIP() << no_frame_reason(s);
  // The default level is lossy: close, not equal.
  const rgb_image_t seen = b_frame_matching(s, shown, 30);
  // Written ahead of the size checks, since a failed ASSERT returns from the test and would leave
  // no b_saw.png to look at.
  if (!pictures_dir().empty()) {
    EXPECT_TRUE(write_png(seen, pictures_dir() + "/b_saw.png"));
  }
  ASSERT_EQ(seen.width, shown.width);
  ASSERT_EQ(seen.height, shown.height);
  const double db = psnr(seen, shown);
  std::printf("[ figures ] picture at the default level: PSNR %.1f dB\n", db);
  // The same 30 dB the match was asked for; with 8-bit channels that is an RMS error of about 8
  // levels (255 / 10^1.5).
  EXPECT_GE(db, 30) << session_report(s);
  keep_pictures_on_failure("default_level", shown, seen);
}

}  // namespace
}  // namespace e2e
