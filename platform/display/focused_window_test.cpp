#include "platform/display/focused_window.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include "platform/environment_test_util.h"
#include "platform/x11/x_client_test_util.h"
#include "platform/xvfb_test_util.h"

namespace {

using platform::rect_t;

void set_active_window(platform::test::x_client_t& client, Window window) {
  const Atom active = XInternAtom(client.display(), "_NET_ACTIVE_WINDOW", False);
  const unsigned long value = window;
  XChangeProperty(client.display(), client.root(), active, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&value), 1);
  XSync(client.display(), False);
}

// The window manager's active window wins over the server's focus; without
// one the focus counts; a focus on the root or on an unmapped window is none.
TEST(focused_window, x11_reports_the_active_window_else_the_input_focus) {
  platform::test::xvfb_server_t server("1280x720x24");
  if (!server.running()) GTEST_SKIP() << server.problem();
  auto source = platform::make_x11_focused_window_source();
  ASSERT_NE(source, nullptr);
  platform::test::x_client_t client;
  ASSERT_NE(client.display(), nullptr);
  EXPECT_EQ(source->focused_window(), std::nullopt);

  const Window left = client.create_window(10, 20, 300, 200, 0xff0000);
  const Window right = client.create_window(900, 100, 200, 150, 0x00ff00);
  XSetInputFocus(client.display(), left, RevertToParent, CurrentTime);
  XSync(client.display(), False);
  EXPECT_EQ(source->focused_window(), (rect_t{10, 20, 310, 220}));

  set_active_window(client, right);
  EXPECT_EQ(source->focused_window(), (rect_t{900, 100, 1100, 250}));
  client.move_resize(right, 950, 300, 100, 100);
  EXPECT_EQ(source->focused_window(), (rect_t{950, 300, 1050, 400}));

  // An active window that went away: none, not an error that ends us.
  XUnmapWindow(client.display(), right);
  XSync(client.display(), False);
  EXPECT_EQ(source->focused_window(), std::nullopt);
  XDestroyWindow(client.display(), right);
  XSync(client.display(), False);
  EXPECT_EQ(source->focused_window(), std::nullopt);

  set_active_window(client, None);
  XSetInputFocus(client.display(), client.root(), RevertToParent, CurrentTime);
  XSync(client.display(), False);
  EXPECT_EQ(source->focused_window(), std::nullopt);
}

TEST(focused_window, x11_without_a_server_is_null) {
  platform::test::scoped_env_t display("DISPLAY", ":98765");
  EXPECT_EQ(platform::make_x11_focused_window_source(), nullptr);
}

}  // namespace
