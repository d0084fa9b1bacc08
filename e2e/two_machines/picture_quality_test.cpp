// The picture under motion: latency and cost per frame, sharpening after
// motion, still noise, and more change than the session sends.

#include "e2e/two_machines/two_machines_test_util.h"

namespace e2e {
namespace {

TEST_F(two_machines_test, latency_bytes_and_cpu_per_frame) {
  KV_NEED_SESSION();
  world_t& s = w();
  x_screen_t a_screen(s.a.display(), s.a.netns_fd());
  ASSERT_TRUE(a_screen.open());
  // Drawn on a cover, so that A's own windows never repaint over the frames.
  a_screen.cover();
  std::vector<pid_t> a_side = s.a.pids_of("--backend");
  a_side.push_back(s.a_service->pid());
  const std::vector<pid_t> b_side = {s.b_service->pid(), s.b_frontend->pid()};
  const double ms_per_tick = 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  constexpr int frames = 45;  // 1.5 s at 30 frames a second
  const auto frame_time = std::chrono::microseconds(33333);

  const std::size_t primer_mark = b_output(s).size();
  ASSERT_TRUE(marker_primed(a_screen, [&] { return presents(s, primer_mark); }))
      << "B never presented the grey block" << session_report(s);
  std::vector<std::int64_t> painted;
  const std::size_t output_mark = b_output(s).size();
  auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < frames; ++k) {
    std::this_thread::sleep_until(start + k * frame_time);
    a_screen.fill(0, 0, 32, 32, marker_colour(k));
    painted.push_back(monotonic_us());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const std::vector<double> latency_ms = marker_latencies(painted, presents(s, output_mark));
  std::printf(
      "[ figures ] capture-to-present latency at 30 fps: median %.1f ms, 95th %.1f ms "
      "(%zu of %d frames seen)\n",
      percentile(latency_ms, 0.5), percentile(latency_ms, 0.95), latency_ms.size(), frames);
#if !defined(__SANITIZE_THREAD__)
  EXPECT_GE(latency_ms.size() * 10, static_cast<std::size_t>(frames) * 9)
      << "B presented too few of the frames" << session_report(s);
  // A time bound: the thread sanitizer's build runs several times slower
  // and checks the frames alone.
  EXPECT_LE(percentile(latency_ms, 0.5), 30) << session_report(s);
#else
  // There a loaded machine captures fewer frames than A paints (a painted
  // frame the next one covers before a capture is never sent), so the
  // count says little: the last frame must still reach B.
  EXPECT_FALSE(latency_ms.empty()) << "B presented none of the frames" << session_report(s);
  EXPECT_TRUE(wait_until(
      [&] {
        const presents_t shown = presents(s, output_mark);
        return !shown.empty() && close_colour(shown.back().second, marker_colour(frames - 1));
      },
      15000))
      << "B never presented the last frame" << session_report(s);
#endif

  const struct {
    const char* name;
    std::function<void(int)> step;
  } phases[] = {
      {"typing", [&](int k) { a_screen.type_glyph(k); }},
      {"scrolling", [&](int k) { a_screen.scroll_up(16, static_cast<std::uint32_t>(k)); }},
      {"full-screen change",
       [&](int k) { a_screen.draw_test_picture(static_cast<std::uint32_t>(100 + k)); }},
  };
  for (const auto& phase : phases) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const unsigned long long bytes_before = s.network.sent_bytes(network_t::machine_a);
    const long long a_before = ticks_of(a_side), b_before = ticks_of(b_side);
    start = std::chrono::steady_clock::now();
    for (int k = 0; k < frames; ++k) {
      std::this_thread::sleep_until(start + k * frame_time);
      phase.step(k);
    }
    // What the last changes still cause.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double bytes =
        static_cast<double>(s.network.sent_bytes(network_t::machine_a) - bytes_before) / frames;
    const double a_ms = static_cast<double>(ticks_of(a_side) - a_before) * ms_per_tick / frames;
    const double b_ms = static_cast<double>(ticks_of(b_side) - b_before) * ms_per_tick / frames;
    std::printf("[ figures ] %-18s %9.0f bytes/frame from A; CPU per frame: A %.2f ms, B %.2f ms\n",
                phase.name, bytes, a_ms, b_ms);
  }
  EXPECT_TRUE(s.b_frontend->running()) << session_report(s);
}

// After full-screen motion, which the default level sends in VP8, the still
// picture reaches what the same picture gets when the screen was still all
// along, with nothing drawn on A meanwhile.
TEST_F(two_machines_test, a_still_screen_after_motion_sharpens_on_b) {
  KV_NEED_SESSION();
  world_t& s = w();
  if (!b_has_frame(s)) GTEST_SKIP() << no_frame_reason(s);
  x_screen_t a_screen(s.a.display(), s.a.netns_fd());
  ASSERT_TRUE(a_screen.open());
  constexpr std::uint32_t seed = 68;
  a_screen.draw_test_picture(seed);
  const rgb_image_t shown = a_screen.grab();
  const double still_db = psnr(b_frame_matching(s, shown, 30), shown);
  ASSERT_GE(still_db, 30) << session_report(s);

  // 2 s of full-screen noise at 30 frames a second (no motion a move could
  // send), then the picture again.
  const auto frame_time = std::chrono::microseconds(33333);
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < 60; ++k) {
    std::this_thread::sleep_until(start + k * frame_time);
    a_screen.draw_noise(static_cast<std::uint32_t>(k));
  }
  a_screen.draw_test_picture(seed);
  const auto still = std::chrono::steady_clock::now();
  double db = -1;
  rgb_image_t seen;
  const bool sharp = wait_until(
      [&] {
        rgb_image_t now = b_frame(s);
        if (!now.empty()) seen = std::move(now);
        db = psnr(seen, shown);
        return db >= still_db - 0.5;
      },
      10000);
  const double took =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - still).count();
  std::printf(
      "[ figures ] still picture after motion: %.1f dB (%.1f dB when still all along) on B "
      "%.0f ms after A stopped (a copy of B's frame takes part of that)\n",
      db, still_db, took);
  EXPECT_TRUE(sharp) << "B's still picture stayed at " << db << " dB" << session_report(s);
  keep_pictures_on_failure("still_after_motion", shown, seen);
}

// B's picture once it no longer shows `before` and has stayed the same over
// copies a second apart: a frame of several slices is then whole on B, and
// its refinement done. Two equal copies in a row were not enough on a loaded
// machine, where the refinement of a noisy picture can pause between them.
rgb_image_t b_settled_frame(const world_t& s, const rgb_image_t& before) {
  constexpr auto unchanged_for = std::chrono::milliseconds(1000);
  rgb_image_t last;
  rgb_image_t settled;
  auto changed = std::chrono::steady_clock::now();
  wait_until(
      [&] {
        rgb_image_t now = b_frame(s);
        if (now.empty()) return false;
        const auto at = std::chrono::steady_clock::now();
        if (last.empty() || psnr(now, last) < 99) {
          last = std::move(now);
          changed = at;
          return false;
        }
        if (psnr(last, before) >= 20 || at - changed < unchanged_for) return false;
        settled = last;
        return true;
      },
      15000);
  return settled;
}

// Noise stopping on noise: at the default level its still picture is what
// B gets for the same noise drawn once on a still screen (4:2:0 keeps a
// quarter of its colour, so that is far below lossless), and B reaches it
// within a second of A stopping, whatever the motion before sent in VP8.
// The address sanitizer's build on a loaded machine takes up to about twice
// that (1.7 s seen at a load of 30), so there the bound is three seconds:
// still far from the old fault, where B kept the motion's picture for minutes.
#if defined(__SANITIZE_ADDRESS__)
constexpr double still_noise_bound_ms = 3000;
#else
constexpr double still_noise_bound_ms = 1000;
#endif

TEST_F(two_machines_test, still_noise_after_noise_reaches_its_still_picture_on_b) {
  KV_NEED_SESSION();
  world_t& s = w();
  if (!b_has_frame(s)) GTEST_SKIP() << no_frame_reason(s);
  x_screen_t a_screen(s.a.display(), s.a.netns_fd());
  ASSERT_TRUE(a_screen.open());
  a_screen.draw_test_picture(69);
  const rgb_image_t picture = a_screen.grab();
  ASSERT_GE(psnr(b_frame_matching(s, picture, 30), picture), 30) << session_report(s);
  constexpr int frames = 60;
  a_screen.draw_noise(frames - 1);
  const rgb_image_t noise = a_screen.grab();
  const rgb_image_t still_all_along = b_settled_frame(s, picture);
  ASSERT_FALSE(still_all_along.empty()) << "B never settled on the noise" << session_report(s);
  const double level_db = psnr(still_all_along, noise);

  // 2 s of noise at 30 frames a second, the last one the noise above.
  const auto frame_time = std::chrono::microseconds(33333);
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < frames; ++k) {
    std::this_thread::sleep_until(start + k * frame_time);
    a_screen.draw_noise(static_cast<std::uint32_t>(k));
  }
  const auto still = std::chrono::steady_clock::now();
  const auto since_still = [&] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - still)
        .count();
  };
  // A copy asked for after the bound must show the still picture already.
  double late_blurred_ms = -1;
  double db = -1;
  rgb_image_t seen;
  const bool sharp = wait_until(
      [&] {
        const double asked = since_still();
        rgb_image_t now = b_frame(s);
        if (now.empty()) return false;
        seen = std::move(now);
        db = psnr(seen, still_all_along);
        if (db < 40 && asked > still_noise_bound_ms && late_blurred_ms < 0) late_blurred_ms = asked;
        return db >= 40;
      },
      10000);
  std::printf(
      "[ figures ] still noise after noise on B: %.1f dB from its still picture (%.1f dB from "
      "A's, the level's %.1f dB) %.0f ms after A stopped\n",
      db, psnr(seen, noise), level_db, since_still());
  EXPECT_TRUE(sharp) << "B's picture stayed " << db << " dB from the still one"
                     << session_report(s);
#if !defined(__SANITIZE_THREAD__)
  // The thread sanitizer's build runs several times slower: the picture alone.
  EXPECT_LT(late_blurred_ms, 0) << "B still showed the motion's picture when asked "
                                << late_blurred_ms << " ms after A stopped";
#endif
  keep_pictures_on_failure("still_noise_after_noise", still_all_along, seen);
  // The stages after find a picture rather than noise, whose copies are slow.
  a_screen.draw_test_picture(69);
}

// More change than the session can send: 3 s of full-screen noise at 30
// frames a second, then a still picture with the marker in a colour of its
// own, which B shows within the bound: the session goes on. At the stages'
// small screen the link keeps up; a large one (KORVANE_E2E_SCREEN=3840x2160)
// gives it more than it carries.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double after_overload_bound_ms = 6000;
#else
constexpr double after_overload_bound_ms = 1500;
#endif

TEST_F(two_machines_test, a_session_given_more_change_than_it_sends_shows_what_follows) {
  KV_NEED_SESSION();
  world_t& s = w();
  x_screen_t a_screen(s.a.display(), s.a.netns_fd());
  ASSERT_TRUE(a_screen.open());
  a_screen.cover();
  const std::size_t primer_mark = b_output(s).size();
  ASSERT_TRUE(marker_primed(a_screen, [&] { return presents(s, primer_mark); }))
      << "B never presented the grey block" << session_report(s);
  const auto frame_time = std::chrono::microseconds(33333);
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < 90; ++k) {
    std::this_thread::sleep_until(start + k * frame_time);
    a_screen.draw_noise(static_cast<std::uint32_t>(1000 + k));
    a_screen.fill(0, 0, 32, 32, marker_grey);
  }
  a_screen.draw_test_picture(70);
  const std::size_t mark = b_output(s).size();
  constexpr std::uint32_t after = 0x00ff80;
  a_screen.fill(0, 0, 32, 32, after);
  const std::int64_t painted = monotonic_us();
  double took_ms = -1;
  wait_until(
      [&] {
        for (const auto& [us, rgb] : presents(s, mark)) {
          if (us >= painted && close_colour(rgb, after)) {
            took_ms = static_cast<double>(us - painted) / 1000;
            return true;
          }
        }
        return false;
      },
      15000);
  std::printf("[ figures ] marker after 3 s of full-screen noise: on B after %.0f ms\n", took_ms);
  ASSERT_GE(took_ms, 0) << "B never showed the marker drawn after the noise" << session_report(s);
  EXPECT_LE(took_ms, after_overload_bound_ms) << session_report(s);
  // The picture settles too: the session goes on.
  const rgb_image_t shown = a_screen.grab();
  EXPECT_GE(psnr(b_frame_matching(s, shown, 30), shown), 30) << session_report(s);
}

}  // namespace
}  // namespace e2e
