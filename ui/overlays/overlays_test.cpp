// The controlled side's overlays under the offscreen platform: the overlay
// view's objects, delayed first show and click pulses on hand-moved time,
// the screen frames from the settings, a recording session's frame and the
// remote pointer's marker.

#include <gtest/gtest.h>

#include <QApplication>
#include <deque>
#include <map>

#include "ui/overlays/overlay_settings_test_util.h"
#include "ui/overlays/overlay_window.h"
#include "ui/overlays/pointer_overlay.h"
#include "ui/overlays/recording_frame_overlay.h"
#include "ui/overlays/screen_frame_overlay.h"

namespace ui {
namespace {

// Delayed work that runs when the test moves the clock.
struct hand_clock_t {
  // Milliseconds; only advance() changes it, so no delayed work runs until the test asks for it.
  std::int64_t now = 1000;
  // `due` is an absolute time on the scale of `now`: work deferred by 50 at time 1000 is due at
  // 1050.
  struct item_t {
    std::int64_t due;
    std::function<void()> work;
  };
  // Kept in call order, not sorted by `due`. advance() looks only at the front, so an item waits
  // behind an earlier one even when its own time has come.
  std::deque<item_t> items;
  // The returned functor holds `this`, so the clock must outlive whatever it is handed to; the
  // tests declare the clock before the window or overlay for that reason.
  overlay_view_t::defer_t defer() {
    return [this](int ms, std::function<void()> work) {
      items.push_back({now + ms, std::move(work)});
    };
  }
  overlay_view_t::clock_t clock() {
    return [this] { return now; };
  }
  void advance(std::int64_t ms) {
    // The whole step is added before any work runs, so work that defers again counts its delay
    // from the new time.
    now += ms;
    while (!items.empty() && items.front().due <= now) {
      // Taken off the queue before it runs, so work that defers or advances again never meets
      // itself at the front.
      auto work = std::move(items.front().work);
      items.pop_front();
      work();
    }
  }
};

// Bounds are left, top, right and bottom, not sizes: the second monitor runs from x = 1024 up to
// 2048 and is therefore 1024 wide.
std::vector<platform::monitor_t> two_monitors() {
  platform::monitor_t left{1, "screen_1", {0, 0, 1024, 768}, true};
  platform::monitor_t right{2, "screen_2", {1024, 0, 2048, 768}, false};
  return {left, right};
}

TEST(overlay_view, a_frame_waits_for_its_first_show_then_follows_at_once) {
  hand_clock_t time;
  overlay_window_t window;
  // The hook must be in place before create_object(), whose first show is the work to be delayed.
  window.view().set_defer(time.defer());
  window.move_to_screen(QRect(0, 0, 400, 300));
  overlay_view_t& view = window.view();
  overlay_view_t::description_t frame;
  frame.width = 4;
  frame.colour = QColor(255, 0, 0);
  view.create_object(frame, overlay_view_t::kind_frame);
  view.show_object(false);  // quickly after the show: delayed as well, in order
  EXPECT_FALSE(view.object_visible());
  // Both waiting changes run in this step, the show and then the hide, which leaves a frame that
  // exists but is not visible. The reverse order would leave it visible.
  time.advance(overlay_view_t::first_show_delay_ms);
  EXPECT_TRUE(view.frame_created());
  EXPECT_FALSE(view.object_visible());
  EXPECT_FALSE(window.isVisible());  // nothing drawn: unmapped
  view.show_object(true);            // from now on at once
  EXPECT_TRUE(view.object_visible());
  // The width is given in device pixels and drawn in logical ones: 4 at a ratio of 2 becomes 2.0.
  EXPECT_DOUBLE_EQ(view.frame_width(), 4.0 / view.devicePixelRatioF());
  EXPECT_TRUE(window.isVisible());
  // Shaped to the ring it draws: the middle lets the screen through.
  EXPECT_TRUE(window.mask().contains(QPoint(1, 150)));
  EXPECT_FALSE(window.mask().contains(QPoint(200, 150)));
  // These flags let input through to the window below, keep the X11 window manager from handling
  // the window and hold it above the others.
  EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowTransparentForInput));
  EXPECT_TRUE(window.windowFlags().testFlag(Qt::X11BypassWindowManagerHint));
  EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

// The window's shape is every pixel the picture draws, however faint: a
// stroke at the palette's stored alpha (119) shows without a compositor.
TEST(overlay_view, the_shape_holds_every_pixel_the_picture_draws_however_faint) {
  overlay_window_t window;
  window.move_to_screen(QRect(0, 0, 100, 80));
  // In a premultiplied format red at alpha 1 is stored with a red of 1, so the faintest pixel
  // below still differs from a transparent one.
  QImage picture(100, 80, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  const struct {
    QPoint at;
    int alpha;
  } pixels[] = {{{10, 10}, 255}, {{20, 20}, 119}, {{30, 30}, 1}};
  for (const auto& p : pixels) picture.setPixelColor(p.at, QColor(255, 0, 0, p.alpha));
  window.view().set_picture(picture);
  const QRegion shape = window.view().drawn_region();
  for (const auto& p : pixels) EXPECT_TRUE(shape.contains(p.at)) << "alpha " << p.alpha;
  EXPECT_FALSE(shape.contains(QPoint(40, 40)));
  // This point touches the drawn pixel at (10, 10), so it fails if the shape is grown or rounded
  // to blocks instead of being exact to the pixel.
  EXPECT_FALSE(shape.contains(QPoint(11, 10)));
}

TEST(overlay_view, a_cursor_is_made_once_and_pulses_only_with_a_full_description) {
  hand_clock_t time;
  overlay_window_t window;
  // Only the clock is handed over, not defer(), so advance() in this test ages the pulses and has
  // no queued work to run.
  window.view().set_clock(time.clock());
  window.move_to_screen(QRect(0, 0, 400, 300));
  overlay_view_t& view = window.view();
  overlay_view_t::description_t first;
  first.title = QStringLiteral("Ada");
  first.colour = QColor(0, 0, 255);
  view.create_object(first, overlay_view_t::kind_cursor);
  overlay_view_t::description_t second;
  second.title = QStringLiteral("Bob");
  // A second create_object() of a cursor leaves the first in place, title included, as the next
  // check shows.
  view.create_object(second, overlay_view_t::kind_cursor);
  EXPECT_EQ(view.title(), QStringLiteral("Ada"));
  EXPECT_FALSE(view.object_visible());
  view.show_object(true);
  view.update_position(QPoint(50, 60));
  EXPECT_EQ(view.cursor_rect().topLeft(), QPoint(50, 60));

  overlay_view_t::description_t click;
  click.animate_click = true;
  click.colour = QColor(0, 255, 0);
  view.action(click, overlay_view_t::kind_cursor);  // no frame
  EXPECT_TRUE(view.pulses().empty());
  // The frame is the box the circle starts from: 40 by 40 about the centre (100, 100).
  click.frame = QRect(80, 80, 40, 40);
  view.action(click, overlay_view_t::kind_cursor);
  view.action(click, overlay_view_t::kind_cursor);  // each click its own circle
  ASSERT_EQ(view.pulses().size(), 2u);
  // The circle begins as the frame and has doubled after pulse_half_ms. The centre stays at (100,
  // 100), so as the side goes from 40 to 80 the corner moves from (80, 80) to (60, 60).
  EXPECT_EQ(view.pulse_circle(view.pulses()[0], time.now), QRectF(80, 80, 40, 40));
  EXPECT_EQ(view.pulse_circle(view.pulses()[0], time.now + overlay_view_t::pulse_half_ms),
            QRectF(60, 60, 80, 80));
  // Both pulses began at the same clock time and last two halves, so a single tick() drops them
  // together.
  time.advance(2 * overlay_view_t::pulse_half_ms);
  view.tick();
  EXPECT_TRUE(view.pulses().empty());

  overlay_window_t framed;
  overlay_view_t::description_t frame;
  frame.width = 3;
  framed.view().create_object(frame, overlay_view_t::kind_frame);
  // The description is complete here, with its frame and animate_click set, so the empty list
  // below comes from the view holding a frame object and not from a gap in the click.
  framed.view().action(click, overlay_view_t::kind_cursor);
  EXPECT_TRUE(framed.view().pulses().empty());
}

// Settings, hand-moved time and a count of notices for the screen frame tests. The overlays keep
// pointers to these members, so each test holds its overlay as a local, which goes before the
// fixture does.
class frame_fixture : public ::testing::Test {
 protected:
  std::unique_ptr<screen_frame_overlay_t> make() {
    screen_frame_overlay_t::env_t env;
    env.provider = &settings_.provider;
    env.monitors = [] { return two_monitors(); };
    env.defer = time_.defer();
    env.windows_created = [this] { ++notices_; };
    return std::make_unique<screen_frame_overlay_t>(std::move(env));
  }
  // A failed assertion returns from this helper only: the test is marked as failed but carries on
  // with the setting unwritten.
  void set(const char* key, const char* value) {
    ASSERT_TRUE(settings_.provider.set(config::config_location_user, key, value));
  }

  ui::testing::overlay_settings_t settings_{"0"};
  hand_clock_t time_;
  int notices_ = 0;
};

TEST_F(frame_fixture, frames_follow_the_watched_map_and_the_settings) {
  auto overlay = make();
  // The second argument is an index into the monitor list, not a monitor's id: 1 is the right
  // monitor, whose id is 2.
  overlay->set_watched_monitor(7, 1);
  EXPECT_FALSE(overlay->windows_created());  // mode 0: no window

  set("tq.privacy.screen_frame.mode", "1");
  // The write alone brings the windows: the mode setting's callback leads to update(), and session
  // 7 is already in the watched map.
  ASSERT_TRUE(overlay->windows_created());
  ASSERT_EQ(overlay->window_count(), 2u);
  EXPECT_EQ(overlay->window(0).windowTitle(), QStringLiteral("Korvane Screen Frame"));
  EXPECT_EQ(overlay->window(1).geometry(), QRect(1024, 0, 1024, 768));
  // create_windows() queues the notice before the frames queue their first shows, so in this
  // front-first queue the shows wait behind it and one step runs them all. Two windows still give
  // one notice.
  time_.advance(screen_frame_overlay_t::created_notice_ms);
  EXPECT_EQ(notices_, 1);
  EXPECT_TRUE(overlay->window(1).view().object_visible());
  EXPECT_EQ(overlay->window(1).view().colour(), QColor(0xEF, 0x44, 0x3B, 0x80));
  EXPECT_EQ(overlay->window(0).view().colour(), QColor(0xDD, 0xDD, 0xDD, 0xFF));
  // Unlike the first test, this does not divide by devicePixelRatioF(), so it and the widths below
  // expect a ratio of 1.
  EXPECT_DOUBLE_EQ(overlay->window(0).view().frame_width(), 5.0);

  struct width_row_t {
    const char* setting;
    double drawn;
  };
  // update() draws every setting below 3 as 2 and takes larger ones as they are, hence 2 for both
  // "0" and "2".
  for (const width_row_t row : {width_row_t{"0", 2}, {"2", 2}, {"3", 3}, {"9", 9}}) {
    set("tq.privacy.screen_frame.width", row.setting);
    EXPECT_DOUBLE_EQ(overlay->window(0).view().frame_width(), row.drawn) << row.setting;
  }

  overlay->remove_session(7);  // the last one: hidden, windows kept
  EXPECT_FALSE(overlay->shown());
  EXPECT_EQ(overlay->window_count(), 2u);
  EXPECT_FALSE(overlay->window(1).view().object_visible());

  overlay->set_watched_map({{3, 0}});
  EXPECT_TRUE(overlay->shown());
  // Window 0 had the default colour before. The kept windows are repainted for the new map, in
  // which session 3 watches monitor 0.
  EXPECT_EQ(overlay->window(0).view().colour(), QColor(0xEF, 0x44, 0x3B, 0x80));
  set("tq.features.screen_frame", "false");
  EXPECT_FALSE(overlay->shown());
}

// A recording session's frame: round the monitor it records, in the colour
// and width it was given, moved with the monitor, gone with the session.
TEST(recording_frame_overlay, a_sessions_frame_follows_its_monitor_until_it_goes) {
  hand_clock_t time;
  // Without a queue the calls below take effect at once on the test's own thread; only the first
  // show waits for the clock.
  recording_frame_overlay_t overlay(nullptr, time.defer());
  app::recording_frame_t frame;
  // show() places the window by `monitor_rect` alone and does not read this number.
  frame.monitor = 1;
  frame.monitor_rect = base::rect_t(1024, 0, 2048, 768);
  frame.colour = 0x802BBD3Cu;  // ARGB
  frame.width = 5;
  overlay.show(4, frame);
  overlay_window_t* window = overlay.window(4);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Korvane Screen Frame"));
  EXPECT_EQ(window->geometry(), QRect(1024, 0, 1024, 768));
  time.advance(overlay_view_t::first_show_delay_ms);
  EXPECT_TRUE(window->view().object_visible());
  EXPECT_EQ(window->view().kind(), overlay_view_t::kind_frame);
  // The alpha 0x80 leads in the ARGB value but comes last in QColor's arguments.
  EXPECT_EQ(window->view().colour(), QColor(0x2B, 0xBD, 0x3C, 0x80));
  EXPECT_DOUBLE_EQ(window->view().frame_width(), 5.0 / window->view().devicePixelRatioF());

  // Another monitor: the same window moves there.
  frame.monitor = 0;
  frame.monitor_rect = base::rect_t(0, 0, 1024, 768);
  overlay.show(4, frame);
  EXPECT_EQ(overlay.window(4), window);
  EXPECT_EQ(window->geometry(), QRect(0, 0, 1024, 768));
  // A rectangle of nothing draws nothing for a new session.
  overlay.show(5, app::recording_frame_t{});
  // show() returns on an empty rectangle before it adds a map entry, so the session has no window
  // at all rather than a hidden one.
  EXPECT_EQ(overlay.window(5), nullptr);

  overlay.remove(4);
  EXPECT_EQ(overlay.window(4), nullptr);
  overlay.remove(4);  // again: nothing
}

TEST_F(frame_fixture, new_monitors_get_new_frame_windows) {
  set("tq.privacy.screen_frame.mode", "1");
  std::vector<platform::monitor_t> now = two_monitors();
  screen_frame_overlay_t::env_t env;
  env.provider = &settings_.provider;
  // Captured by reference, so the overlay sees the edits to `now` the next time it asks for the
  // monitors.
  env.monitors = [&now] { return now; };
  env.defer = time_.defer();
  screen_frame_overlay_t overlay(std::move(env));
  overlay.set_watched_monitor(1, 0);
  ASSERT_EQ(overlay.window_count(), 2u);
  now.pop_back();
  now[0].bounds = {0, 0, 1600, 900};
  // The overlay works from its own copy of the list, so the edits above count only from this call.
  // It rebuilds the windows, which takes their number from 2 to 1.
  overlay.monitors_changed();
  ASSERT_EQ(overlay.window_count(), 1u);
  EXPECT_EQ(overlay.window(0).geometry(), QRect(0, 0, 1600, 900));
  // The frames come back without a new set_watched_monitor(), because they were shown before the
  // change. The clock has not moved, so shown() tells that frames were asked for, not that a view
  // has drawn one.
  EXPECT_TRUE(overlay.shown());
}

TEST_F(frame_fixture, a_bad_colour_setting_draws_no_frame_and_ends_nothing) {
  set("tq.privacy.screen_frame.mode", "1");
  set("tq.privacy.screen_frame.color.watched", "red");
  auto overlay = make();
  // update() makes the windows first, then fails to read the colour, logs a warning and leaves
  // `shown_` unset. The exception does not reach this call.
  overlay->set_watched_monitor(1, 0);
  EXPECT_FALSE(overlay->shown());
}

TEST(pointer_overlay, the_marker_follows_the_pointer_across_screens_and_pulses_on_release) {
  // The six colours repeat: 6 and 12 both leave 0 modulo 6.
  EXPECT_EQ(pointer_overlay_t::colour_of(6), pointer_overlay_t::colour_of(0));
  EXPECT_EQ(pointer_overlay_t::colour_of(12), pointer_overlay_t::colour_of(0));
  EXPECT_EQ(pointer_overlay_t::colour_of(2), QColor::fromRgbF(1.0f, 0.3f, 0.3f, 1.0f));

  pointer_overlay_t::env_t env;
  env.monitors = [] { return two_monitors(); };
  // Number 8 leaves 2 modulo 6, so the marker below has the colour of 2.
  pointer_overlay_t overlay(env, QStringLiteral("Ada"), 8);
  overlay.show();
  ASSERT_EQ(overlay.window_count(), 2u);
  EXPECT_TRUE(overlay.window(0).view().object_visible());
  EXPECT_EQ(overlay.window(0).view().colour(), pointer_overlay_t::colour_of(2));

  overlay.move({1500, 100}, 0);
  EXPECT_EQ(overlay.current_screen(), 1);
  EXPECT_FALSE(overlay.window(0).view().object_visible());
  EXPECT_TRUE(overlay.window(1).view().object_visible());
  // Positions are relative to the monitor's window: 1500 - 1024 = 476.
  EXPECT_EQ(overlay.window(1).view().cursor_rect().topLeft(), QPoint(476, 100));
  overlay.move({1510, 110}, 1);  // a press: no pulse
  EXPECT_TRUE(overlay.window(1).view().pulses().empty());
  overlay.move({1510, 110}, 2);
  ASSERT_EQ(overlay.window(1).view().pulses().size(), 1u);
  // The box of 40 is centred on the pointer: x is 1510 - 1024 - 20 = 466 and y is 110 - 20 = 90.
  EXPECT_EQ(overlay.window(1).view().pulses()[0].rect, QRect(466, 90, 40, 40));
  overlay.move({-50, 5000}, 0);  // on no screen: the last one
  // The fallback is the last monitor of the list, not the one the pointer was on before; here both
  // are screen 1.
  EXPECT_EQ(overlay.current_screen(), 1);
}

TEST(pointer_overlay, calls_from_another_thread_wait_for_the_main_queue) {
  platform::main_queue_t queue;
  pointer_overlay_t::env_t env;
  env.queue = &queue;
  env.monitors = [] { return two_monitors(); };
  auto overlay = std::make_unique<pointer_overlay_t>(env, QStringLiteral("Ada"), 0);
  std::thread feature([&] {
    overlay->show();
    overlay->move({10, 10}, 2);
  });
  feature.join();
  // The thread has ended and still no window exists: off the queue's thread, show() and move()
  // only post their work.
  EXPECT_EQ(overlay->window_count(), 0u);
  // The order of posting matters: show() makes the windows first, and a position handled before
  // that would be dropped together with its pulse.
  queue.run_pending();
  ASSERT_EQ(overlay->window_count(), 2u);
  EXPECT_EQ(overlay->window(0).view().pulses().size(), 1u);
  std::thread ender([&] { overlay.reset(); });  // the feature drops it on its thread
  ender.join();
  // Closes the windows on this thread. The posted work holds the shared state, so it can run
  // although the overlay object is already gone.
  queue.run_pending();
}

}  // namespace
}  // namespace ui
