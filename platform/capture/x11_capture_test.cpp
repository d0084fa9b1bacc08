#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/capture/capture_test_util.h"
#include "platform/capture/screen_capture.h"
#include "platform/display/monitors.h"
#include "platform/environment_test_util.h"
#include "platform/x11/x_client_test_util.h"
#include "platform/xvfb_test_util.h"

namespace {

using platform::captured_frame_t;
using platform::rect_t;
using platform::test::recording_capture_sink_t;

// The B, G, R bytes of pixel (x, y) of a format-1 frame.
std::uint32_t rgb_at(const platform::frame_t& frame, int x, int y) {
  platform::frame_lock_t lock(frame);
  const std::uint8_t* p =
      lock.view().data + static_cast<std::size_t>(y) * lock.view().stride + x * 4;
  return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

class x11_capture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.running()) GTEST_SKIP() << server_.problem();
  }

  // Waits for frames until one satisfies `ready`.
  std::optional<captured_frame_t> frame_where(
      recording_capture_sink_t& sink, const std::function<bool(const captured_frame_t&)>& ready) {
    std::optional<captured_frame_t> found;
    sink.wait_for([&](const recording_capture_sink_t& s) {
      for (const captured_frame_t& f : s.frames()) {
        if (ready(f)) found = f;
      }
      return found.has_value();
    });
    return found;
  }

  // Starts capture_ into sink_; its first frame (first_) is whole: `area`,
  // its size, all of it dirty.
  void start_whole(const platform::capture_options_t& options, const rect_t& area) {
    capture_ = platform::x11_screen_capture().start(options, sink_);
    ASSERT_NE(capture_, nullptr);
    EXPECT_EQ(capture_->area(), area);
    first_ = sink_.next_frame_after(0);
    ASSERT_TRUE(first_);
    EXPECT_TRUE(first_->whole);
    EXPECT_EQ(first_->frame->width(), area.width());
    EXPECT_EQ(first_->frame->height(), area.height());
    EXPECT_EQ(first_->dirty, (std::vector<rect_t>{{0, 0, area.width(), area.height()}}));
  }

  platform::test::xvfb_server_t server_{"1920x1080x24"};
  recording_capture_sink_t sink_;
  std::unique_ptr<platform::i_screen_capture_t> capture_;
  std::optional<captured_frame_t> first_;
};

TEST_F(x11_capture, first_frame_is_whole_then_a_drawn_rectangle_is_exactly_the_dirty_area) {
  platform::test::x_client_t client;
  client.fill(0, 0, 1920, 1080, 0x102030);
  ASSERT_NO_FATAL_FAILURE(start_whole({}, rect_t{0, 0, 1920, 1080}));
  EXPECT_EQ(first_->sequence, 1u);
  EXPECT_EQ(first_->frame->format(), platform::pixel_format_t::bgrx);
  EXPECT_GE(first_->frame->stride(), 1920 * 4);
  EXPECT_EQ(rgb_at(*first_->frame, 5, 5), 0x102030u);

  // Damage from the fill before the first grab may still come in; wait
  // until the stream is quiet.
  const std::uint64_t before = sink_.frame_count_locked();
  client.fill(300, 200, 150, 100, 0xff8000);
  auto drawn = frame_where(sink_, [&](const captured_frame_t& f) {
    return f.sequence > before && rgb_at(*f.frame, 300, 200) == 0xff8000u;
  });
  ASSERT_TRUE(drawn);
  EXPECT_FALSE(drawn->whole);
  EXPECT_EQ(drawn->dirty, (std::vector<rect_t>{{300, 200, 450, 300}}));
  EXPECT_EQ(rgb_at(*drawn->frame, 449, 299), 0xff8000u);
  EXPECT_EQ(rgb_at(*drawn->frame, 450, 300), 0x102030u);
  EXPECT_EQ(rgb_at(*drawn->frame, 299, 199), 0x102030u);
}

TEST_F(x11_capture, frames_held_by_the_consumer_are_never_written_again) {
  platform::test::x_client_t client;
  client.fill(0, 0, 1920, 1080, 0x000000);
  recording_capture_sink_t sink;
  auto capture = platform::x11_screen_capture().start({}, sink);
  ASSERT_NE(capture, nullptr);
  auto first = sink.next_frame_after(0);
  ASSERT_TRUE(first);
  // Many small changes: every frame handed out keeps its own picture, and
  // the later frames carry every change before them.
  std::vector<captured_frame_t> held;
  for (int i = 0; i < 5; ++i) {
    const std::uint64_t count = sink.frame_count_locked();
    client.fill(i * 100, 0, 50, 50, 0x00ff00);
    auto f = frame_where(sink, [&](const captured_frame_t& f) {
      return f.sequence > count && rgb_at(*f.frame, i * 100, 0) == 0x00ff00u;
    });
    ASSERT_TRUE(f) << i;
    held.push_back(*f);
  }
  for (std::size_t i = 0; i < held.size(); ++i) {
    for (int j = 0; j < 5; ++j) {
      const bool drawn_yet = static_cast<std::size_t>(j) <= i;
      EXPECT_EQ(rgb_at(*held[i].frame, j * 100 + 10, 10), drawn_yet ? 0x00ff00u : 0u)
          << "frame " << i << " square " << j;
    }
  }
}

TEST_F(x11_capture, two_monitors_are_captured_apart_and_a_mode_change_recreates_the_frames) {
  platform::test::x_client_t client;
  client.fill(0, 0, 960, 1080, 0x0000ff);
  client.fill(960, 0, 960, 1080, 0x00ff00);
  const RROutput output = client.first_output();
  ASSERT_TRUE(client.set_monitor("LEFT", 0, 0, 960, 1080));
  ASSERT_TRUE(client.set_monitor("RIGHT", 960, 0, 960, 1080, output));
  const auto monitors = platform::make_x11_monitor_source()->monitors();
  ASSERT_EQ(monitors.size(), 2u);
  const std::string right = monitors[1].name;

  platform::capture_options_t options;
  options.monitor_name = right;
  ASSERT_NO_FATAL_FAILURE(start_whole(options, rect_t{960, 0, 1920, 1080}));
  EXPECT_EQ(rgb_at(*first_->frame, 0, 0), 0x00ff00u);

  // A change left of the monitor is not this monitor's.
  const std::uint64_t count = sink_.frame_count_locked();
  client.fill(10, 10, 20, 20, 0xffffff);
  client.fill(1000, 10, 20, 20, 0xffffff);
  auto drawn = frame_where(sink_, [&](const captured_frame_t& f) {
    return f.sequence > count && rgb_at(*f.frame, 40, 10) == 0xffffffu;
  });
  ASSERT_TRUE(drawn);
  EXPECT_EQ(drawn->dirty, (std::vector<rect_t>{{40, 10, 60, 30}}));

  // The right monitor shrinks: the stream starts over with whole frames of
  // the new size.
  ASSERT_TRUE(client.set_monitor("RIGHT", 960, 0, 800, 600, output));
  auto resized = frame_where(sink_, [](const captured_frame_t& f) {
    return f.frame->width() == 800 && f.frame->height() == 600;
  });
  ASSERT_TRUE(resized);
  EXPECT_TRUE(resized->whole);
  EXPECT_EQ(resized->dirty, (std::vector<rect_t>{{0, 0, 800, 600}}));
  EXPECT_EQ(capture_->area(), (rect_t{960, 0, 1760, 600}));
}

TEST_F(x11_capture, a_crtc_mode_change_recreates_the_stream_at_the_new_size) {
  platform::test::x_client_t client;
  recording_capture_sink_t sink;
  auto capture = platform::x11_screen_capture().start({}, sink);
  ASSERT_NE(capture, nullptr);
  ASSERT_TRUE(sink.next_frame_after(0));
  ASSERT_TRUE(client.set_crtc_size(1280, 720));
  auto resized = frame_where(sink, [](const captured_frame_t& f) {
    return f.frame->width() == 1280 && f.frame->height() == 720;
  });
  ASSERT_TRUE(resized);
  EXPECT_TRUE(resized->whole);
}

TEST_F(x11_capture, the_cursor_image_and_hot_spot_arrive) {
  platform::test::x_client_t client;
  Display* d = client.display();
  // A 16 x 16 cursor: a filled square, hot spot (5, 7).
  char bits[32];
  std::fill(std::begin(bits), std::end(bits), static_cast<char>(0xff));
  const Pixmap shape = XCreateBitmapFromData(d, client.root(), bits, 16, 16);
  XColor white{};
  white.red = white.green = white.blue = 0xffff;
  XColor black{};
  const Cursor cursor = XCreatePixmapCursor(d, shape, shape, &white, &black, 5, 7);
  recording_capture_sink_t sink;
  auto capture = platform::x11_screen_capture().start({}, sink);
  ASSERT_NE(capture, nullptr);
  XDefineCursor(d, client.root(), cursor);
  XSync(d, False);
  ASSERT_TRUE(sink.wait_for([](const recording_capture_sink_t& s) {
    return std::any_of(s.cursors().begin(), s.cursors().end(), [](const auto& c) {
      return c.width == 16 && c.height == 16 && c.hot_x == 5 && c.hot_y == 7;
    });
  }));
  capture.reset();
  const auto& c = sink.cursors().back();
  ASSERT_EQ(c.pixels.size(), 16u * 16u * 4u);
  // White and opaque.
  EXPECT_EQ(c.pixels[0], 0xff);
  EXPECT_EQ(c.pixels[3], 0xff);
  EXPECT_EQ(c.id, platform::cursor_id(c));
  XFreeCursor(d, cursor);
  XFreePixmap(d, shape);
}

TEST_F(x11_capture, continuous_drawing_gives_at_most_60_frames_a_second) {
  platform::test::x_client_t client;
  recording_capture_sink_t sink;
  auto capture = platform::x11_screen_capture().start({}, sink);
  ASSERT_NE(capture, nullptr);
  ASSERT_TRUE(sink.next_frame_after(0));
  const std::uint64_t before = sink.frame_count_locked();
  const auto begin = std::chrono::steady_clock::now();
  const auto elapsed = [&] { return std::chrono::steady_clock::now() - begin; };
  // A change about every millisecond, far more than 60 a second, for half a
  // second and until a few frames came (a busy machine captures late).
  for (int i = 0;
       (elapsed() < std::chrono::milliseconds(500) || sink.frame_count_locked() - before < 3) &&
       elapsed() < std::chrono::seconds(20);
       ++i) {
    client.fill(i % 1900, 0, 20, 20, 0x100000u * (i % 15) + 0xff);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const double seconds = std::chrono::duration<double>(elapsed()).count();
  const std::uint64_t frames = sink.frame_count_locked() - before;
  EXPECT_GT(frames, 2u);
  // One frame may straddle each end of the window.
  EXPECT_LE(static_cast<double>(frames), 60.0 * seconds + 2.0);
}

// Counts the frames that differ from the one before outside their dirty
// rectangles: consumers take those parts as they were.
class checking_sink_t : public recording_capture_sink_t {
 public:
  void on_frame(const captured_frame_t& frame) override {
    if (last_.frame && !frame.whole && !equal_outside_dirty(*last_.frame, frame)) ++bad;
    last_ = frame;
    ++checked;
    recording_capture_sink_t::on_frame(frame);
  }
  std::atomic<int> bad{0};
  std::atomic<int> checked{0};

 private:
  static bool equal_outside_dirty(const platform::frame_t& before, const captured_frame_t& now) {
    platform::frame_lock_t a(before);
    platform::frame_lock_t b(*now.frame);
    const int width = now.frame->width();
    std::vector<std::uint8_t> dirty(static_cast<std::size_t>(width));
    for (int y = 0; y < now.frame->height(); ++y) {
      std::fill(dirty.begin(), dirty.end(), 0);
      for (const rect_t& r : now.dirty) {
        if (y < r.top || y >= r.bottom) continue;
        for (int x = std::max(r.left, 0); x < std::min(r.right, width); ++x) dirty[x] = 1;
      }
      const std::uint8_t* pa = a.view().data + static_cast<std::size_t>(y) * a.view().stride;
      const std::uint8_t* pb = b.view().data + static_cast<std::size_t>(y) * b.view().stride;
      if (std::memcmp(pa, pb, static_cast<std::size_t>(width) * 4) == 0) continue;
      for (int x = 0; x < width; ++x) {
        if (dirty[x] == 0 && std::memcmp(pa + 4 * x, pb + 4 * x, 3) != 0) return false;
      }
    }
    return true;
  }

  captured_frame_t last_;
};

TEST_F(x11_capture, outside_its_dirty_rectangles_each_frame_equals_the_one_before) {
  platform::test::x_client_t client;
  checking_sink_t sink;
  auto capture = platform::x11_screen_capture().start({}, sink);
  ASSERT_NE(capture, nullptr);
  ASSERT_TRUE(sink.next_frame_after(0));
  // Whole-width bands drawn without pause, as a large picture is put in
  // pieces: grabs often meet drawing whose damage has not come in yet.
  // For two seconds and until a few frames were checked (a busy machine
  // captures late), bounded.
  const auto begin = std::chrono::steady_clock::now();
  const auto elapsed = [&] { return std::chrono::steady_clock::now() - begin; };
  for (int i = 0; i < 60000 && (elapsed() < std::chrono::seconds(2) || sink.checked.load() <= 3) &&
                  elapsed() < std::chrono::seconds(20);
       ++i) {
    client.fill(0, (i * 97) % 1060, 1920, 20, 0x010203u * static_cast<unsigned>(i % 80));
    if (i % 8 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::uint64_t drawn = sink.frame_count_locked();
  client.fill(0, 0, 1920, 4, 0xffffff);
  ASSERT_TRUE(sink.next_frame_after(drawn));
  capture.reset();
  EXPECT_GT(sink.checked.load(), 3);
  EXPECT_EQ(sink.bad.load(), 0) << "of " << sink.checked.load();
}

TEST_F(x11_capture, without_damage_whole_grabs_come_at_the_fixed_rate) {
  recording_capture_sink_t sink;
  platform::capture_options_t options;
  options.use_damage = false;
  options.fallback_rate = 20;
  auto capture = platform::x11_screen_capture().start(options, sink);
  ASSERT_NE(capture, nullptr);
  ASSERT_TRUE(
      sink.wait_for([](const recording_capture_sink_t& s) { return s.frame_count() >= 4; }));
  capture.reset();
  EXPECT_EQ(sink.frames().back().dirty, (std::vector<rect_t>{{0, 0, 1920, 1080}}));
}

TEST_F(x11_capture, an_area_of_the_monitor_is_cut_out_and_only_its_changes_count) {
  platform::test::x_client_t client;
  client.fill(0, 0, 1920, 1080, 0x102030);
  client.fill(100, 50, 10, 10, 0xff0000);
  platform::capture_options_t options;
  options.area = {100, 50, 400, 250};
  ASSERT_NO_FATAL_FAILURE(start_whole(options, options.area));
  EXPECT_EQ(rgb_at(*first_->frame, 0, 0), 0xff0000u);
  EXPECT_EQ(rgb_at(*first_->frame, 10, 10), 0x102030u);

  // A change across the area's right edge counts inside it only; one
  // outside it brings no frame of its own.
  const std::uint64_t before = sink_.frame_count_locked();
  client.fill(1000, 600, 50, 50, 0xffffff);
  client.fill(350, 60, 100, 20, 0x00ff00);
  auto drawn = frame_where(sink_, [&](const captured_frame_t& f) {
    return f.sequence > before && rgb_at(*f.frame, 299, 10) == 0x00ff00u;
  });
  ASSERT_TRUE(drawn);
  EXPECT_EQ(drawn->dirty, (std::vector<rect_t>{{250, 10, 300, 30}}));
  EXPECT_EQ(rgb_at(*drawn->frame, 249, 10), 0x102030u);
}

TEST_F(x11_capture, a_window_is_followed_through_moves_and_resizes_until_it_goes_away) {
  platform::test::x_client_t client;
  client.fill(0, 0, 1920, 1080, 0x000000);
  const Window window = client.create_window(200, 100, 320, 240, 0x0000ff);
  client.fill_window(window, 10, 10, 40, 40, 0xff0000);
  platform::capture_options_t options;
  options.window = window;
  ASSERT_NO_FATAL_FAILURE(start_whole(options, rect_t{200, 100, 520, 340}));
  EXPECT_EQ(rgb_at(*first_->frame, 10, 10), 0xff0000u);
  EXPECT_EQ(rgb_at(*first_->frame, 100, 100), 0x0000ffu);

  // Drawing in the window: its rectangle in window coordinates. Drawing
  // on the root beside it is not the window's.
  std::uint64_t count = sink_.frame_count_locked();
  client.fill(600, 600, 30, 30, 0xffffff);
  client.fill_window(window, 100, 120, 30, 20, 0x00ff00);
  auto drawn = frame_where(sink_, [&](const captured_frame_t& f) {
    return f.sequence > count && rgb_at(*f.frame, 100, 120) == 0x00ff00u;
  });
  ASSERT_TRUE(drawn);
  EXPECT_EQ(drawn->dirty, (std::vector<rect_t>{{100, 120, 130, 140}}));

  // A move changes the reported place.
  client.move_resize(window, 400, 300, 320, 240);
  EXPECT_TRUE(sink_.wait_for([&](const recording_capture_sink_t&) {
    return capture_->area() == rect_t{400, 300, 720, 540};
  }));

  // A resize starts over with whole frames of the new size; a window partly
  // off the screen gives what is on it, the rest black.
  struct step_t {
    int x, y, w, h;
    int inside_x, inside_y;    // a pixel of the window on the screen
    int outside_x, outside_y;  // a pixel off the screen, or -1
  };
  const step_t steps[] = {
      {400, 300, 200, 150, 190, 140, -1, -1},
      {1800, 1000, 240, 160, 110, 70, 150, 100},
  };
  for (const step_t& step : steps) {
    client.move_resize(window, step.x, step.y, step.w, step.h);
    client.fill_window(window, 0, 0, step.w, step.h, 0x0000ff);
    auto resized = frame_where(sink_, [&](const captured_frame_t& f) {
      return f.frame->width() == step.w && f.frame->height() == step.h &&
             rgb_at(*f.frame, step.inside_x, step.inside_y) == 0x0000ffu;
    });
    ASSERT_TRUE(resized) << step.x;
    EXPECT_EQ(capture_->area(), (rect_t{step.x, step.y, step.x + step.w, step.y + step.h}));
    if (step.outside_x >= 0) {
      EXPECT_EQ(rgb_at(*resized->frame, step.outside_x, step.outside_y), 0u);
    }
  }

  // Unmapped it has no picture; mapped again it comes whole.
  XUnmapWindow(client.display(), window);
  XSync(client.display(), False);
  count = sink_.frame_count_locked();
  XMapWindow(client.display(), window);
  client.fill_window(window, 0, 0, 240, 160, 0x00ffff);
  ASSERT_TRUE(frame_where(sink_, [&](const captured_frame_t& f) {
    return f.sequence > count && rgb_at(*f.frame, 5, 5) == 0x00ffffu;
  }));

  XDestroyWindow(client.display(), window);
  XSync(client.display(), False);
  ASSERT_TRUE(
      sink_.wait_for([](const recording_capture_sink_t& s) { return !s.errors().empty(); }));
  count = sink_.frame_count_locked();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  capture_.reset();
  EXPECT_EQ(sink_.errors(), (std::vector<std::string>{"the window is gone"}));
  EXPECT_EQ(sink_.frame_count(), count);
}

TEST_F(x11_capture, areas_and_windows_that_cannot_be_captured_are_refused) {
  platform::test::x_client_t client;
  const Window input_only = XCreateWindow(client.display(), client.root(), 0, 0, 10, 10, 0, 0,
                                          InputOnly, CopyFromParent, 0, nullptr);
  XSync(client.display(), False);
  const std::string main = platform::make_x11_monitor_source()->monitors().at(0).name;
  char input_only_text[32];
  std::snprintf(input_only_text, sizeof input_only_text, "0x%lx", input_only);
  struct case_t {
    rect_t area;
    std::uint64_t window;
    std::string error;
  };
  const case_t cases[] = {
      {{1920, 0, 2000, 100}, 0, "the area lies outside " + main},
      {{-50, -50, -1, -1}, 0, "the area lies outside " + main},
      {{}, 0x1ffffff, "no window 0x1ffffff"},
      {{}, std::uint64_t{1} << 40, "no window 0x10000000000"},
      {{}, input_only, "window " + std::string(input_only_text) + " has no picture"},
  };
  for (const case_t& c : cases) {
    recording_capture_sink_t sink;
    platform::capture_options_t options;
    options.area = c.area;
    options.window = c.window;
    EXPECT_EQ(platform::x11_screen_capture().start(options, sink), nullptr) << c.error;
    EXPECT_EQ(sink.errors_locked(), (std::vector<std::string>{c.error}));
  }
  XDestroyWindow(client.display(), input_only);
}

TEST_F(x11_capture, start_failures_reach_the_sink_as_capture_errors) {
  struct case_t {
    const char* display;
    const char* monitor;
    const char* error;
  };
  const std::string ours = server_.display();
  const case_t cases[] = {
      {ours.c_str(), "screen_999999", "no monitor named screen_999999"},
      {"", "", "no display server"},
  };
  for (const case_t& c : cases) {
    platform::test::scoped_env_t display("DISPLAY", c.display);
    recording_capture_sink_t sink;
    platform::capture_options_t options;
    options.monitor_name = c.monitor;
    EXPECT_EQ(platform::x11_screen_capture().start(options, sink), nullptr);
    EXPECT_EQ(sink.errors_locked(), (std::vector<std::string>{c.error}));
  }
}

TEST(x11_capture_depth, a_second_screen_of_depth_16_gives_format_5_frames) {
  platform::test::xvfb_server_t server("320x240x24", "640x480x16");
  if (!server.running()) GTEST_SKIP() << server.problem();
  platform::test::scoped_env_t second("DISPLAY", server.display() + ".1");
  platform::test::x_client_t client;
  client.fill(0, 0, 640, 480, 0xff0000);
  recording_capture_sink_t sink;
  auto capture = platform::x11_screen_capture().start({}, sink);
  ASSERT_NE(capture, nullptr);
  auto first = sink.next_frame_after(0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->frame->format(), platform::pixel_format_t::rgb565);
  EXPECT_EQ(first->frame->width(), 640);
  EXPECT_GE(first->frame->stride(), 640 * 2);
  platform::frame_lock_t lock(*first->frame);
  std::uint16_t pixel = 0;
  std::memcpy(&pixel, lock.view().data, 2);
  EXPECT_EQ(pixel, 0xf800);
}

TEST(x11_capture_lost, a_server_that_goes_away_ends_the_stream_with_an_error) {
  recording_capture_sink_t sink;
  std::unique_ptr<platform::i_screen_capture_t> capture;
  {
    platform::test::xvfb_server_t server("320x240x24");
    if (!server.running()) GTEST_SKIP() << server.problem();
    capture = platform::x11_screen_capture().start({}, sink);
    ASSERT_NE(capture, nullptr);
    ASSERT_TRUE(sink.next_frame_after(0));
  }
  EXPECT_TRUE(sink.wait_for([](const recording_capture_sink_t& s) { return !s.errors().empty(); }));
  capture.reset();
  EXPECT_EQ(sink.errors().size(), 1u);
}

}  // namespace
