// A recording on B played back to the same frames.

#include "e2e/two_machines/two_machines_test_util.h"

namespace e2e {
namespace {

// Each of B's frames found again among `pictures`, in B's order: the best
// match from where the one before was found on.
void expect_frames_again(const std::vector<rgb_image_t>& seen,
                         const std::vector<rgb_image_t>& pictures, const std::string& how) {
  std::size_t from = 0;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    double best = -1;
    std::size_t at = from;
    for (std::size_t k = from; k < pictures.size(); ++k) {
      const double db = psnr(pictures[k], seen[i]);
      if (db > best) {
        best = db;
        at = k;
      }
    }
    std::printf("[ figures ] %s picture %zu against B's frame: PSNR %.1f dB\n", how.c_str(), i,
                best);
    EXPECT_GE(best, 45) << how << " picture " << i;
    keep_pictures_on_failure(how + "_" + std::to_string(i), seen[i],
                             at < pictures.size() ? pictures[at] : rgb_image_t{});
    from = at;
  }
}

TEST_F(two_machines_test, a_recording_on_b_plays_back_to_the_same_frames) {
  KV_NEED_SESSION();
  world_t& s = w();
  if (!b_has_frame(s)) GTEST_SKIP() << no_frame_reason(s);
  // B's user asks for every outgoing session to be recorded into a folder
  // of its own (the writer takes no folder of another user); A's system
  // settings let password sessions be recorded. B's frontend asks when a session starts,
  // so the stage records a session of its own.
  const std::filesystem::path folder = s.b.root() / "tmp/recordings";
  std::filesystem::create_directories(folder);
  ::chmod(folder.c_str(), 0700);
  ASSERT_TRUE(restart_b_session(s, [&] {
    s.b.add_user_settings(
        "tq.features.sess_record=true\ntq.recording.auto_start.outgoing=1\n"
        "tq.recording.path_cfg=2\ntq.recording.path=" +
        folder.string() + "\n");
  }));
  ASSERT_TRUE(wait_until([&] { return !recordings_in(folder).empty(); }, 10000))
      << "B wrote no recording" << session_report(s);

  // Pictures drawn on A one after another, each as B showed it. Between
  // seeds of other parity the middle band's squares move by one: the band
  // reads as moved.
  x_screen_t a_screen(s.a.display(), s.a.netns_fd());
  ASSERT_TRUE(a_screen.open());
  std::vector<rgb_image_t> shown, seen;
  for (const std::uint32_t seed : {21u, 22u, 23u}) {
    a_screen.draw_test_picture(seed);
    shown.push_back(a_screen.grab());
    rgb_image_t frame = b_frame_matching(s, shown.back(), 30);
    ASSERT_GE(psnr(frame, shown.back()), 30) << "picture " << seed << session_report(s);
    // A lossy picture is refined after it first shows: the frame B keeps
    // is the one it shows twice running, long enough for the playback's
    // sampling to catch it too.
    for (int round = 0; round < 20; ++round) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      rgb_image_t again = b_frame(s);
      const bool settled = again.pixels == frame.pixels;
      frame = std::move(again);
      if (settled) break;
    }
    seen.push_back(std::move(frame));
  }
  // The session's end finishes the file; the later stages get sessions
  // that are not recorded.
  const std::string b_id = s.b.run({"--get-id"}).out;
  ASSERT_TRUE(end_b_session(s));
  s.b.remove_settings("tq.recording.");

  const std::vector<std::filesystem::path> files = recordings_in(folder);
  ASSERT_EQ(files.size(), 1u);
  const std::string path = files.front().string();
  // The file is the user's alone, names both sides, and reads to a clean end.
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_uid, ::geteuid());
  EXPECT_EQ(read_text(path).substr(0, 8), std::string("korvane\0", 8));
  const read_recording_t read = read_recording(path);
  ASSERT_EQ(read.open_result, app::recording_reader_t::open_ready);
  EXPECT_EQ(read.last_result, app::recording_reader_t::next_end);
  EXPECT_GT(read.records, 10u);
  EXPECT_EQ(read.header.records[0], read.records);
  EXPECT_GT(read.header.duration_ms, 1000u);
  EXPECT_EQ(std::to_string(read.header.identity2.value), s.a_id);
  EXPECT_EQ(std::to_string(read.header.identity1.value), b_id);
  const int playing_ms = static_cast<int>(read.header.duration_ms) + 10000;

  // Played here, into the screen a headless frontend shows.
  const played_recording_t played = play_recording(path, (s.b.root() / "tmp").string(), playing_ms);
  ASSERT_EQ(played.open_result, app::recording_reader_t::open_ready);
  EXPECT_TRUE(played.reached_end) << played.packets << " packets played";
  EXPECT_FALSE(played.reader_failed) << "reader stopped with " << played.failure_code;
  ASSERT_FALSE(played.pictures.empty()) << played.packets << " packets played, no picture";
  expect_frames_again(seen, played.pictures, "recorded");
  EXPECT_GE(psnr(played.pictures.back(), shown.back()), 30);

  // Played by B's own frontend ("--play"), through its service's playback.
  ASSERT_TRUE(start_b_service(s));
  s.b_output_mark = s.b.output_of("frontend").size();
  // Without the display: the replay's frames as the session draws them,
  // which no window's main loop paces (the window and its bar have a stage
  // of their own).
  s.b_frontend = &s.b.start({"--frontend", "--play", path}, "frontend",
                            {"KORVANE_FRAME_DUMP=" + frame_dump_path(s), "DISPLAY="});
  // No copy is asked for before it runs (an early SIGUSR1 would end it).
  ASSERT_TRUE(wait_until(
                  [&] {
                    return !s.b_frontend->running() ||
                           b_output(s).find("session started") != std::string::npos;
                  },
                  20000) &&
              s.b_frontend->running())
      << "B's frontend did not start the playback" << session_report(s);
  std::vector<rgb_image_t> replayed;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(playing_ms);
  for (int round = 0;
       round < 1000 && std::chrono::steady_clock::now() < until && s.b_frontend->running();
       ++round) {
    rgb_image_t frame = b_frame(s);
    if (!frame.empty() && (replayed.empty() || replayed.back().pixels != frame.pixels)) {
      replayed.push_back(std::move(frame));
    }
    // Done once the last picture is back.
    if (!replayed.empty() && psnr(replayed.back(), seen.back()) >= 99) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  ASSERT_FALSE(replayed.empty()) << "B's frontend showed no picture of the recording"
                                 << session_report(s);
  expect_frames_again(seen, replayed, "replayed");
  ASSERT_TRUE(end_b_session(s));

  ASSERT_TRUE(start_b_service(s));
  ASSERT_TRUE(open_b_session(s) && s.session_running) << session_report(s);
}

}  // namespace
}  // namespace e2e
