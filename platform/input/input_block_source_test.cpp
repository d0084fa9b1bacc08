// The X11 block source under Xvfb: keys of a physical device are held back
// from the desktop and reported, injected ones still reach it.

#include "platform/input/input_block_source.h"

#include <gtest/gtest.h>
// Xlib after gtest: its None macro clashes with a gtest name.
#include <X11/Xlib.h>

#include <chrono>
#include <thread>

#include "platform/environment_test_util.h"
#include "platform/x11/x_client_test_util.h"
#include "platform/xvfb_test_util.h"

namespace {

using event_t = platform::input_block_event_t;

// A focused window of its own connection that counts the key presses it gets.
class key_window_t {
 public:
  key_window_t() : display_(XOpenDisplay(nullptr)) {
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 200, 200, 0, 0, 0);
    XSelectInput(display_, window_, KeyPressMask | StructureNotifyMask);
    XMapRaised(display_, window_);
    XSync(display_, False);
    for (int i = 0; i < 200; ++i) {
      XWindowAttributes attributes;
      XGetWindowAttributes(display_, window_, &attributes);
      if (attributes.map_state == IsViewable) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
  }
  ~key_window_t() { XCloseDisplay(display_); }
  key_window_t(const key_window_t&) = delete;
  key_window_t& operator=(const key_window_t&) = delete;

  // Key presses received within `ms`.
  int presses(int ms) {
    int count = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == KeyPress) ++count;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return count;
  }

 private:
  Display* display_;
  Window window_ = 0;
};

// The next key event of the source within `ms`.
bool next_key(platform::i_input_block_source_t& source, event_t& key, int ms) {
  for (int waited = 0; waited < ms; waited += 50) {
    event_t event;
    if (source.next(event, 50) && event.kind == event_t::key_down) {
      key = event;
      return true;
    }
  }
  return false;
}

TEST(x11_input_block, physical_keys_are_held_and_reported_while_injected_keys_pass) {
  platform::test::xvfb_server_t server("800x600x24");
  if (!server.running()) GTEST_SKIP() << server.problem();
  auto source = platform::make_x11_input_block_source();
  ASSERT_NE(source, nullptr);
  key_window_t window;
  platform::test::x_client_t client;
  constexpr unsigned escape = 9;
  constexpr unsigned letter_a = 38;

  ASSERT_TRUE(client.device_key(letter_a));
  EXPECT_EQ(window.presses(300), 1) << "before the block a device key reaches the desktop";

  ASSERT_TRUE(source->start());
  ASSERT_TRUE(client.device_key(escape));
  event_t key;
  ASSERT_TRUE(next_key(*source, key, 2000));
  EXPECT_EQ(key.key, event_t::key_escape);
  client.xtest_key(letter_a);
  EXPECT_EQ(window.presses(300), 1) << "only the injected key reaches the desktop";

  source->stop();
  ASSERT_TRUE(client.device_key(letter_a));
  EXPECT_EQ(window.presses(300), 1);
}

// Xvfb has its own keyboard and mouse besides the XTest pair; without a
// display nothing can be held.
TEST(x11_input_block, available_with_a_display_of_physical_devices_only) {
  {
    platform::test::xvfb_server_t server("800x600x24");
    if (!server.running()) GTEST_SKIP() << server.problem();
    EXPECT_TRUE(platform::x11_input_block_available());
  }
  platform::test::scoped_env_t no_display("DISPLAY", std::nullopt);
  EXPECT_FALSE(platform::x11_input_block_available());
}

}  // namespace
