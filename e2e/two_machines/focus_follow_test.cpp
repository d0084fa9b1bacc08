// B's view follows the monitor of the window A's user works in.

#include "e2e/two_machines/two_machines_test_util.h"
#include "e2e/x_monitor_test_util.h"

#include <X11/Xatom.h>

namespace e2e {
namespace {

// The columns [x, x + w) of a picture.
rgb_image_t columns_of(const rgb_image_t& image, int x, int w) {
  rgb_image_t out;
  if (image.empty() || x < 0 || w <= 0 || x + w > image.width) return out;
  out.width = w;
  out.height = image.height;
  out.pixels.reserve(static_cast<std::size_t>(w) * image.height * 3);
  for (int y = 0; y < image.height; ++y) {
    const auto row = image.pixels.begin() + (static_cast<std::ptrdiff_t>(y) * image.width + x) * 3;
    out.pixels.insert(out.pixels.end(), row, row + static_cast<std::ptrdiff_t>(w) * 3);
  }
  return out;
}

// Which window holds A's focus, for a failure's report.
std::string focus_report(Display* display) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  std::string text = "\nA's focus: window " + std::to_string(focus) + " \"" +
                     focused_title(display) + "\", active window ";
  const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", True);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (active != None &&
      XGetWindowProperty(display, DefaultRootWindow(display), active, 0, 1, False, XA_WINDOW, &type,
                         &format, &count, &after, &data) == Success &&
      data != nullptr && count == 1) {
    text += std::to_string(*reinterpret_cast<unsigned long*>(data));
  } else {
    text += "none";
  }
  if (data != nullptr) XFree(data);
  return text;
}

// A's screen is two monitors with a window on each. With focus following
// on, B shows the monitor whose window holds A's keyboard focus and turns
// as the focus moves (A reports its main screen; no window manager here,
// so the input focus is the focused window).
TEST_F(two_machines_test, b_view_follows_the_monitor_of_a_focused_window) {
  KV_NEED_WORLD();
  world_t& s = w();
  if (const std::string missing = missing_roles(); !missing.empty()) GTEST_SKIP() << missing;
  if (s.b_frontend != nullptr && s.b_frontend->running()) {
    ASSERT_TRUE(end_b_session(s));
  }
  if (!s.b_service->running()) {
    ASSERT_TRUE(start_b_service(s));
  }
  // A's console user, whose frontend starts A's backend; its window goes
  // under the picture drawn below.
  ASSERT_TRUE(a_registered_with_its_frontend(s)) << describe(s.a);

  x_screen_t a_screen(s.a.display(), s.a.netns_fd());
  ASSERT_TRUE(a_screen.open());
  const int half = a_screen.width() / 2;
  const x_split_monitors_t monitors(a_screen.display(), half);
  ASSERT_TRUE(monitors.split());
  // Each monitor shows its own part of the picture, so B's frame tells
  // which one it shows.
  a_screen.draw_test_picture(41);
  x_test_window_t right(s.a.display(), s.a.netns_fd(), half + 60, 60, 160, 120);
  x_test_window_t left(s.a.display(), s.a.netns_fd(), 60, 60, 160, 120);
  ASSERT_TRUE(right.ready() && left.ready());
  left.focus();
  const rgb_image_t shown = a_screen.grab();
  const rgb_image_t halves[] = {columns_of(shown, 0, half),
                                columns_of(shown, half, shown.width - half)};

  // B's user follows A's focus: remembered for A, as a choice made in an
  // earlier session (every session stores its flag for the peer, so the
  // stages before left "off" there). Taken out only once the session ends:
  // a change of the file while it runs applies the settings again.
  s.b.remove_settings("tq.session.follow_remote_focus");
  s.b.add_user_settings("tq.session.follow_remote_focus=" + s.a_id + ":1\n");
  const std::shared_ptr<void> settings_back(
      nullptr, [&s](void*) { s.b.remove_settings("tq.session.follow_remote_focus"); });
  ASSERT_TRUE(open_b_session(s) && s.session_running) << session_report(s);
  // The session starts on A's main monitor, the left one, which also holds
  // the focus.
  rgb_image_t seen = b_frame_matching(s, halves[0], 30);
  EXPECT_GE(psnr(seen, halves[0]), 30) << "B's first view" << session_report(s);
  keep_pictures_on_failure("focus_start", halves[0], seen);

  struct step_t {
    const char* name;
    x_test_window_t* window;
    int monitor;
  };
  const step_t steps[] = {{"the window on the right monitor", &right, 1},
                          {"the window on the left monitor again", &left, 0}};
  for (const step_t& step : steps) {
    SCOPED_TRACE(step.name);
    const std::size_t mark = s.b.service_log().size();
    step.window->focus();
    ASSERT_TRUE(step.window->focused());
    const std::string followed = "following the focus to monitor " + std::to_string(step.monitor);
    EXPECT_TRUE(wait_until(
        [&] { return s.b.service_log().find(followed, mark) != std::string::npos; }, 20000))
        << focus_report(a_screen.display()) << " (the window: " << step.window->id() << ")"
        << session_report(s);
    const rgb_image_t& wanted = halves[step.monitor];
    seen = b_frame_matching(s, wanted, 30);
    EXPECT_GE(psnr(seen, wanted), 30) << session_report(s);
    keep_pictures_on_failure("focus_" + std::to_string(step.monitor), wanted, seen);
    // A switch holds back the next one for the switch time-out (750 ms
    // built in), and a report held back is not taken again.
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }

  s.b_frontend->signal(SIGTERM);
  EXPECT_TRUE(s.b_frontend->wait_exit(15000).has_value()) << session_report(s);
  s.session_running = false;
}

}  // namespace
}  // namespace e2e
