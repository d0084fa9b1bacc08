// Where a key or button action came from, told by its server time on an X
// server of the test's own: XTest's devices inject, the server's own ones
// are the local user's.

#include "platform/input/input_origin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "platform/x11/x_client_test_util.h"
#include "platform/xvfb_test_util.h"

namespace {

class input_origin_test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.running()) GTEST_SKIP() << server_.problem();
  }
  platform::test::xvfb_server_t server_{"640x480x24"};
};

// The server time of the next key press or button release that reaches a
// focused window of `client` under the pointer (bounded).
std::optional<std::uint32_t> stamp_of(platform::test::x_client_t& client,
                                      const std::function<bool()>& act) {
  Display* d = client.display();
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.event_mask = KeyPressMask | ButtonReleaseMask;
  const Window window =
      XCreateWindow(d, client.root(), 0, 0, 640, 480, 0, CopyFromParent, InputOutput,
                    CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
  XMapRaised(d, window);
  XSync(d, False);
  std::optional<std::uint32_t> stamp;
  for (int i = 0; i < 300; ++i) {
    XWindowAttributes state{};
    if (XGetWindowAttributes(d, window, &state) != 0 && state.map_state == IsViewable) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  XSetInputFocus(d, window, RevertToPointerRoot, CurrentTime);
  XSync(d, False);
  // Server times count milliseconds: an action stamped in the millisecond
  // of the case before cannot be told from it, and the origin may answer
  // from that one's raw event before its own arrived.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (act()) {
    for (int i = 0; i < 500 && !stamp; ++i) {
      XEvent event;
      if (XCheckWindowEvent(d, window, KeyPressMask | ButtonReleaseMask, &event)) {
        stamp = static_cast<std::uint32_t>(event.type == KeyPress ? event.xkey.time
                                                                  : event.xbutton.time);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
  }
  XDestroyWindow(d, window);
  XSync(d, False);
  return stamp;
}

TEST_F(input_origin_test, xtest_actions_are_injected_and_the_servers_own_devices_local) {
  const auto origin = platform::make_x11_input_origin();
  ASSERT_NE(origin, nullptr);
  platform::test::x_client_t client;
  client.xtest_motion(320, 240);
  const struct {
    const char* what;
    std::function<bool()> act;
    bool injected;
  } cases[] = {
      {"xtest key", [&] { return client.xtest_key(38), true; }, true},
      {"device key", [&] { return client.device_key(38); }, false},
      {"xtest click", [&] { return client.xtest_click(), true; }, true},
      {"device click", [&] { return client.device_click(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<std::uint32_t> stamp = stamp_of(client, c.act);
    ASSERT_TRUE(stamp.has_value());
    EXPECT_EQ(origin->injected_at(*stamp, std::chrono::seconds(10)), c.injected);
  }
}

TEST_F(input_origin_test, an_action_the_server_never_reported_is_unknown) {
  const auto origin = platform::make_x11_input_origin();
  ASSERT_NE(origin, nullptr);
  // Nothing happened yet: nothing at or before any time.
  EXPECT_EQ(origin->injected_at(12345, std::chrono::milliseconds(50)), std::nullopt);
}

}  // namespace
