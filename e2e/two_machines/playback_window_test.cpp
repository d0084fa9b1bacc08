// B's playback window: pause and seek with its bar.

#include "e2e/two_machines/two_machines_test_util.h"

namespace e2e {
namespace {

// What B's playback bar last logged after `from` ("The playback bar
// shows: <elapsed> of <length>, playing|paused; play=x,y; progress=x+w,y").
struct bar_shown_t {
  std::string elapsed;
  std::string length;
  bool playing = false;
  std::pair<int, int> play;
  int progress_x = 0;
  int progress_width = 0;
  int progress_y = 0;
};

std::optional<bar_shown_t> bar_shown(const std::string& log, std::size_t from) {
  const std::string line = "The playback bar shows: ";
  const std::size_t at = log.rfind(line);
  if (at == std::string::npos || at < from) return std::nullopt;
  const std::string text = log.substr(at + line.size(), log.find('\n', at) - at - line.size());
  char elapsed[32] = {}, length[32] = {}, state[16] = {};
  bar_shown_t out;
  if (std::sscanf(text.c_str(), "%31s of %31[^,], %15[^;]; play=%d,%d; progress=%d+%d,%d", elapsed,
                  length, state, &out.play.first, &out.play.second, &out.progress_x,
                  &out.progress_width, &out.progress_y) != 8)
    return std::nullopt;
  out.elapsed = elapsed;
  out.length = length;
  out.playing = std::string(state) == "playing";
  return out;
}

// B's own frontend plays the recording of the recording stage in a window
// on B's display: the bar's play button pauses it, after which the frames
// stand still, and a click on its progress bar seeks to another picture.
TEST_F(two_machines_test, b_playback_window_pauses_and_seeks_with_its_bar) {
  KV_NEED_WORLD();
  world_t& s = w();
  // A headless session the stages above left gives way.
  if (s.b_frontend != nullptr && s.b_frontend->running()) {
    ASSERT_TRUE(end_b_session(s));
  }
  const std::vector<std::filesystem::path> files = recordings_in(s.b.root() / "tmp/recordings");
  if (files.empty()) GTEST_SKIP() << "B has no recording (the recording stage makes it)";
  const read_recording_t read = read_recording(files.front().string());
  ASSERT_EQ(read.open_result, app::recording_reader_t::open_ready);
  x_screen_t b_screen(s.b.display(), s.b.netns_fd());
  ASSERT_TRUE(b_screen.open());
  Display* b = b_screen.display();
  if (s.b_service == nullptr || !s.b_service->running()) {
    ASSERT_TRUE(start_b_service(s));
  }
  const std::size_t mark = s.b.service_log().size();
  s.b_output_mark = s.b.output_of("frontend").size();
  s.b_frontend = &s.b.start({"--frontend", "--play", files.front().string()}, "frontend",
                            {"KORVANE_FRAME_DUMP=" + frame_dump_path(s)});
  const std::shared_ptr<void> ended(nullptr, [&s](void*) {
    s.b_frontend->signal(SIGTERM);
    s.b_frontend->wait_exit(15000);
  });
  std::optional<bar_shown_t> bar;
  ASSERT_TRUE(wait_until(
                  [&] {
                    bar = bar_shown(s.b.service_log(), mark);
                    return (bar && bar->playing) || !s.b_frontend->running();
                  },
                  30000) &&
              s.b_frontend->running())
      << "B's window showed no playing bar" << session_report(s);

  // Paused in its first second: the elapsed time and the picture stay as
  // they are for the recording's whole length, in which it would have
  // played to its end. A pause that came too late has the playback played
  // to its end, where the play button restarts it.
  bool paused_early = false;
  for (int attempt = 0; attempt < 4 && !paused_early; ++attempt) {
    const bool was_playing = bar->playing;
    ASSERT_TRUE(click_and_await(
        s, b, bar->play,
        [&](const std::string& log, std::size_t from) {
          bar = bar_shown(log, from);
          return bar && bar->playing != was_playing;
        },
        10000))
        << "the play button did not act" << session_report(s);
    if (bar->playing) continue;  // restarted: the next click pauses
    paused_early = bar->elapsed == "00:00";
    if (!paused_early && bar->elapsed != bar->length) {
      click_and_await(
          s, b, bar->play,
          [&](const std::string& log, std::size_t from) {
            bar = bar_shown(log, from);
            return bar && !bar->playing && bar->elapsed == bar->length;
          },
          15000);
    }
  }
  ASSERT_TRUE(paused_early) << "the bar never paused in the recording's first second"
                            << session_report(s);
  const std::string paused_at = bar->elapsed;
  // What was already on its way before the pause still shows: the
  // picture counts once it stands twice running.
  rgb_image_t still = b_frame(s);
  ASSERT_FALSE(still.empty()) << no_frame_reason(s);
  for (int round = 0; round < 20; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    rgb_image_t again = b_frame(s);
    const bool settled = again.pixels == still.pixels;
    still = std::move(again);
    if (settled) break;
  }
  std::this_thread::sleep_for(
      std::chrono::milliseconds(std::min<std::uint64_t>(read.header.duration_ms + 1000, 15000)));
  EXPECT_EQ(b_frame(s).pixels, still.pixels) << "the picture changed while paused";
  bar = bar_shown(s.b.service_log(), mark);
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->elapsed, paused_at);
  EXPECT_FALSE(bar->playing);
  if (!pictures_dir().empty()) {
    EXPECT_TRUE(write_png(b_screen.grab(), pictures_dir() + "/b_playback_bar.png"));
  }

  // A click near the bar's far end seeks there: another picture.
  click_at(b, bar->progress_x + bar->progress_width * 99 / 100, bar->progress_y);
  rgb_image_t sought;
  EXPECT_TRUE(wait_until(
      [&] {
        sought = b_frame(s);
        return !sought.empty() && sought.pixels != still.pixels;
      },
      20000))
      << "the seek left the picture as it was" << session_report(s);
  EXPECT_TRUE(wait_until(
      [&] {
        bar = bar_shown(s.b.service_log(), mark);
        return bar && bar->elapsed != paused_at && bar->elapsed.rfind("\xe2\x89\xab", 0) != 0;
      },
      10000))
      << "the bar never showed the sought time" << session_report(s);
}

}  // namespace
}  // namespace e2e
