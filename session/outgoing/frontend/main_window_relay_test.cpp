// The real frontend's main window against two real services and the test
// relay, on an X server of the test's own: the window opens with the
// connection panel, the peer's id typed into its address field and Return
// (through XTest) start a session in that window with the session toolbar,
// the status strip shows the network while pictures arrive, the peer's two
// monitors show as the toolbar's channel segments and a click on one
// shows that monitor (also with RandR monitors, one without an output),
// and the session's end brings the window back to the panel.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/client/role_process_test_util.h"
#include "imaging/png/png_image.h"
#include "platform/x11/x_client_test_util.h"
#include "platform/xvfb_test_util.h"
#include "service/host/relay_pair_test_util.h"
#include "session/outgoing/frontend/xtest_typist_test_util.h"

namespace app {
namespace {

using test::typist_t;

class main_window_relay_test : public test::relay_pair_test_t {
 protected:
  void session_over_two_displays(const std::string& peer_display, bool pictures);
  Window wait_for_window(typist_t& typist, pid_t pid) {
    Window window = 0;
    for (int i = 0; i < 1500 && window == 0; ++i) {
      window = typist.window_of(pid);
      if (window == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return window;
  }
  // With KORVANE_UI_SNAPSHOTS naming a folder, a picture of the window as
  // the X server shows it goes there as NAME.png (scripts/ui_snapshots.sh).
  static void keep_window_snapshot(const std::string& display_name, Window window,
                                   const char* name) {
    const char* folder = std::getenv("KORVANE_UI_SNAPSHOTS");
    if (folder == nullptr || *folder == '\0') return;
    Display* display = XOpenDisplay(display_name.c_str());
    ASSERT_NE(display, nullptr);
    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(display, window, &attributes), 0);
    XImage* shot = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                             static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    ASSERT_NE(shot, nullptr);
    // Depth 24 at 32 bits a pixel: blue, green, red, x as format 1 keeps them.
    EXPECT_EQ(shot->bits_per_pixel, 32);
    if (shot->bits_per_pixel == 32) {
      const imaging::image_t view({shot->width, shot->height, 1, shot->bytes_per_line},
                                  reinterpret_cast<std::uint8_t*>(shot->data));
      imaging::write_png(view, std::string(folder) + "/" + name + ".png");
    }
    XDestroyImage(shot);
    XCloseDisplay(display);
  }
  // The points of the channel segments the frontend logged last.
  static std::vector<std::pair<int, int>> segments(const std::string& log) {
    const std::string mark = "The channel segments are at";
    const std::size_t at = log.rfind(mark);
    std::vector<std::pair<int, int>> points;
    if (at == std::string::npos) return points;
    std::istringstream line(log.substr(at + mark.size(), log.find('\n', at) - at - mark.size()));
    std::string point;
    while (line >> point) {
      const std::size_t comma = point.find(',');
      if (comma == std::string::npos) break;
      points.emplace_back(std::stoi(point.substr(0, comma)), std::stoi(point.substr(comma + 1)));
    }
    return points;
  }
};

// The whole session in the main window, the peer's screen on
// `peer_display` with two displays; `pictures` keeps snapshots.
void main_window_relay_test::session_over_two_displays(const std::string& peer_display,
                                                       bool pictures) {
  platform::test::xvfb_server_t server("1024x768x24");
  if (!server.running()) GTEST_SKIP() << server.problem();
  ASSERT_NO_FATAL_FAILURE(start_both());
  peer_->terminate();
  ASSERT_EQ(peer_->wait_exit(10000), 0) << peer_->log();
  peer_ = launch_peer("--local-service", {"DISPLAY=" + peer_display});
  test::prepare_process_root(root_);
  test::role_process_t frontend(root_.string(), prefix_.c_str(), {"--frontend"}, -1,
                                {"DISPLAY=" + server.display(), "QT_QPA_PLATFORM=xcb"});
  ASSERT_TRUE(caller_->log_shows("The window shows the connection panel", 30000)) << caller_->log();

  typist_t typist(server.display());
  ASSERT_TRUE(typist.open());
  const Window window = wait_for_window(typist, frontend.pid());
  ASSERT_NE(window, 0u) << caller_->log();
  typist.focus(window);
  // The panel gives its address field the keyboard shortly after it shows.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));

  typist.type_line(std::to_string(peer_id_));
  ASSERT_TRUE(caller_->log_shows("The connection panel connects (type 125)", 30000))
      << caller_->log();
  const std::string password_shown =
      "Session dialog shown: TQSessionPasswordDialogsView \"tq.dlg.passwd.title\"";
  ASSERT_TRUE(log_counts(*caller_, password_shown, 1, 30000)) << caller_->log();
  // One window: the session took the main window.
  EXPECT_EQ(typist.window_of(frontend.pid()), window);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  typist.type_line(vector_.password);
  ASSERT_TRUE(caller_->log_shows("The frontend is ready; the session runs", 30000))
      << caller_->log();
  EXPECT_TRUE(caller_->log_shows("The session toolbar shows setup 0", 30000)) << caller_->log();
  // The toolbar's chat button has the session's own chat behind it.
  EXPECT_TRUE(caller_->log_shows("The session's chat window joined its chat", 30000))
      << caller_->log();
  // Its status lines are words, not keys.
  EXPECT_TRUE(caller_->log_shows("The chat shows the line \"Session started\"", 30000))
      << caller_->log();
  // Pictures keep coming while the peer's screen changes.
  Display* peer_x = XOpenDisplay(peer_display.c_str());
  ASSERT_NE(peer_x, nullptr);
  const bool active = [&] {
    for (int round = 0; round < 300; ++round) {
      XSetWindowBackground(peer_x, DefaultRootWindow(peer_x), round % 2 ? 0x2050a0 : 0xa05020);
      XClearWindow(peer_x, DefaultRootWindow(peer_x));
      XSync(peer_x, False);
      if (caller_->log().find("The status strip shows network activity") != std::string::npos)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }();
  XCloseDisplay(peer_x);
  EXPECT_TRUE(active) << caller_->log();
  if (pictures) keep_window_snapshot(server.display(), window, "session_window_running_session");

  // The peer's monitors are the toolbar's channels; a click on the one not
  // shown shows it.
  // The file manager's channel comes first.
  const std::string channels = "The session toolbar shows channels -2 0 1 (";
  // Once the peer's current monitor is known, one of the two is shown.
  int shown = -1;
  for (int round = 0; round < 300 && shown < 0; ++round) {
    const std::string log = caller_->log();
    if (log.find(channels + "0 shown)") != std::string::npos) shown = 0;
    if (log.find(channels + "1 shown)") != std::string::npos) shown = 1;
    if (shown < 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_GE(shown, 0) << caller_->log();
  ASSERT_TRUE(caller_->log_shows("The channel segments are at", 30000)) << caller_->log();
  const std::string log = caller_->log();
  const auto points = segments(log);
  ASSERT_EQ(points.size(), 3u) << log;
  const int other = 1 - shown;
  typist.click(window, points[static_cast<std::size_t>(other) + 1].first,
               points[static_cast<std::size_t>(other) + 1].second);
  EXPECT_TRUE(caller_->log_shows("Monitor " + std::to_string(other) + " chosen", 30000))
      << caller_->log();
  EXPECT_TRUE(caller_->log_shows(channels + std::to_string(other) + " shown)", 30000))
      << caller_->log();
  if (pictures) keep_window_snapshot(server.display(), window, "session_window_other_monitor");

  // The peer goes; closing the end dialog ends the session, and the window
  // shows the panel again.
  peer_->terminate();
  EXPECT_NE(peer_->wait_exit(10000), -1) << peer_->log();
  peer_.reset();
  ASSERT_TRUE(caller_->log_shows("Session end dialog for ", 30000)) << caller_->log();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The end shows as a sheet over the window; Return takes its answer.
  typist.focus(typist.window_of(frontend.pid(), true));
  typist.type_line("");
  EXPECT_TRUE(log_counts(*caller_, "The window shows the connection panel", 2, 30000))
      << caller_->log();
  frontend.signal(SIGTERM);
  EXPECT_NE(frontend.wait_exit(30000), -1) << caller_->log();
}

TEST_F(main_window_relay_test,
       a_typed_id_opens_the_session_in_the_main_window_and_its_end_returns) {
  // The peer's own screen, whose picture the session shows: two X screens
  // without RandR, so that the peer lists two displays.
  platform::test::xvfb_server_t peer_screen("640x480x24", "640x480x24", {"-extension", "RANDR"});
  if (!peer_screen.running()) GTEST_SKIP() << peer_screen.problem();
  session_over_two_displays(peer_screen.display(), true);
}

// One X screen split into two RandR monitors, the second without an
// output: both are the peer's displays, and the other one can be chosen.
TEST_F(main_window_relay_test, both_randr_monitors_of_the_peer_are_channels_to_choose) {
  platform::test::xvfb_server_t peer_screen("1280x480x24");
  if (!peer_screen.running()) GTEST_SKIP() << peer_screen.problem();
  {
    platform::test::x_client_t client;
    ASSERT_NE(client.display(), nullptr);
    const RROutput output = client.first_output();
    ASSERT_TRUE(client.set_monitor("LEFT", 0, 0, 640, 480, output));
    ASSERT_TRUE(client.set_monitor("RIGHT", 640, 0, 640, 480));
  }
  session_over_two_displays(peer_screen.display(), false);
}

}  // namespace
}  // namespace app
