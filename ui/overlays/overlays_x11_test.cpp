// The overlays on the test's X server split into two RandR monitors: a
// whiteboard shape lands at its mapped place on the right monitor (read
// back from the root window), and a click on it reaches the window below.

#include <gtest/gtest.h>

#include <QGuiApplication>

#include "platform/display/monitors.h"
#include "ui/overlays/overlay_window.h"
#include "ui/overlays/whiteboard_board.h"
#include "ui/overlays/whiteboard_screens.h"
#include "ui/widgets/qt_app_test_util.h"

// Xlib's macros last, after every Qt header.
#include "platform/x11/x_client_test_util.h"

namespace ui {
namespace {

unsigned long root_pixel(platform::test::x_client_t& client, int x, int y) {
  XImage* image = XGetImage(client.display(), client.root(), x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return 0;
  const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
  XDestroyImage(image);
  return pixel;
}

// Two monitors side by side for the test's length, the one X screen after.
struct two_monitors_t {
  explicit two_monitors_t(platform::test::x_client_t& c) : client(c) {
    output = client.first_output();
    ok = client.set_monitor("WB-RIGHT", 512, 0, 512, 768, output) &&
         client.set_monitor("WB-LEFT", 0, 0, 512, 768);
  }
  ~two_monitors_t() {
    XRRDeleteMonitor(client.display(), client.root(), XInternAtom(client.display(), "WB-LEFT", 0));
    client.set_monitor("WB-RIGHT", 0, 0, 1024, 768, output);
    XRRDeleteMonitor(client.display(), client.root(), XInternAtom(client.display(), "WB-RIGHT", 0));
    XSync(client.display(), False);
  }
  platform::test::x_client_t& client;
  RROutput output = 0;
  bool ok = false;
};

TEST(overlays_x11, a_shape_shows_on_the_right_monitor_and_clicks_pass_through) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "no X server";
  platform::test::x_client_t client;
  two_monitors_t monitors(client);
  ASSERT_TRUE(monitors.ok);
  const std::vector<platform::monitor_t> list = platform::make_x11_monitor_source()->monitors();
  ASSERT_EQ(list.size(), 2u);
  ASSERT_EQ(list[1].bounds, (platform::rect_t{512, 0, 1024, 768}));

  // A window of another client where the shape will lie.
  const Window below = client.create_window(560, 60, 200, 200, 0x0000FF);
  XSelectInput(client.display(), below, ButtonPressMask);
  XSync(client.display(), False);

  whiteboard_screens_t screens(list, whiteboard_screens_t::default_surfaces());
  ASSERT_EQ(screens.screen_count(), 2u);
  EXPECT_EQ(screens.screen_of({511, 10}), 0);
  EXPECT_EQ(screens.screen_of({512, 10}), 1);  // Sx <= x < Sx + Sw
  screens.clear();
  screens.fill_rect({600, 100}, {700, 200}, 0xFF0000FF);  // opaque red
  screens.show();
  // The picture of the right monitor has it at (88, 100) .. (188, 200).
  const QImage& right = screens.picture(1);
  ASSERT_FALSE(right.isNull());
  EXPECT_EQ(qRed(right.pixel(138, 150)), 255);
  EXPECT_EQ(qAlpha(right.pixel(10, 10)), 0);
  EXPECT_TRUE(screens.picture(0).isNull());

  EXPECT_TRUE(ui::testing::run_events_until(
      [&] { return root_pixel(client, 650, 150) == 0xFF0000; }, 10000))
      << std::hex << root_pixel(client, 650, 150);
  EXPECT_EQ(root_pixel(client, 565, 65), 0x0000FFul);  // beside the shape: the window below

  client.xtest_motion(650, 150);
  client.xtest_click();
  bool pressed = false;
  for (int round = 0; round < 200 && !pressed; ++round) {
    XEvent event;
    pressed = XCheckWindowEvent(client.display(), below, ButtonPressMask, &event) == True;
    if (!pressed) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  EXPECT_TRUE(pressed);
  XDestroyWindow(client.display(), below);
  XSync(client.display(), False);
}

}  // namespace
}  // namespace ui
