// The real frontend's session window against a real peer through the test
// relay, on an X server of the test's own: a peer the local roster names
// gives the window that name as its title.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/client/role_process_test_util.h"
#include "platform/xvfb_test_util.h"
#include "service/host/relay_pair_test_util.h"
#include "session/outgoing/frontend/xtest_typist_test_util.h"

// Xlib's macros last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace app {
namespace {

// The window's name as the window manager reads it; empty without one.
std::string window_name(const std::string& display_name, Window window) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return std::string();
  std::string name;
  XTextProperty text{};
  if (XGetWMName(display, window, &text) != 0 && text.value != nullptr) {
    name.assign(reinterpret_cast<const char*>(text.value), text.nitems);
    XFree(text.value);
  }
  XCloseDisplay(display);
  return name;
}

class session_title_relay_test : public test::relay_pair_test_t {};

TEST_F(session_title_relay_test, a_peer_the_roster_names_gives_the_window_its_name) {
  platform::test::xvfb_server_t server("1024x768x24");
  if (!server.running()) GTEST_SKIP() << server.problem();
  ASSERT_NO_FATAL_FAILURE(start_both());
  test::prepare_process_root(root_);
  // The user's settings of a process without a home lie here.
  std::filesystem::create_directories(root_ / "etc/korvane");
  std::ofstream(root_ / "etc/korvane/user.conf", std::ios::app)
      << "tq.roster.items=" << peer_id_ << "," << peer_id_ << ",Front desk,\n";

  const int input = password_input();
  test::role_process_t frontend(root_.string(), prefix_.c_str(),
                                {"--frontend", std::to_string(peer_id_), "--password-stdin"}, input,
                                {"DISPLAY=" + server.display(), "QT_QPA_PLATFORM=xcb"});
  ::close(input);
  ASSERT_TRUE(caller_->log_shows("The frontend is ready; the session runs", 30000))
      << caller_->log();

  test::typist_t typist(server.display());
  ASSERT_TRUE(typist.open());
  std::string title;
  for (int round = 0; round < 300 && title != "Front desk"; ++round) {
    const Window window = typist.window_of(frontend.pid());
    title = window != 0 ? window_name(server.display(), window) : std::string();
    if (title != "Front desk") std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(title, "Front desk") << caller_->log();
}

}  // namespace
}  // namespace app
