// The real executable's frontend on its own X server shows the tray icon
// and, by the reminder's rule, the system-permissions window.

#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/startup/startup_test_util.h"
#include "config/store/config_test_util.h"
#include "platform/xvfb_test_util.h"

namespace app {
namespace {

// Whether a top-level window of the server carries `title`.
bool window_titled(const std::string& display_name, const std::string& title) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return false;
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  bool found = false;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
    for (unsigned int i = 0; i < count && !found; ++i) {
      char* name = nullptr;
      if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
        found = title == name;
        XFree(name);
      }
    }
    if (children != nullptr) XFree(children);
  }
  XCloseDisplay(display);
  return found;
}

class frontend_desktop_test : public ::testing::Test {
 protected:
  void SetUp() override {
    test::prepare_process_root(root());
    std::filesystem::create_directories(root() + "/usr/bin");
    // No system-wide unit: the frontend brings up a per-user service.
    const std::string tool = root() + "/usr/bin/systemctl";
    std::ofstream(tool)
        << "#!/bin/sh\n[ \"$1\" = show ] && printf 'LoadState=not-found\\n'\nexit 1\n";
    ::chmod(tool.c_str(), 0755);
  }
  std::string root() const { return dir_.path(); }
  std::string user_conf() const { return root() + "/etc/korvane/user.conf"; }
  std::string prefix() const { return "fd" + std::to_string(::getpid()); }

  // Runs the frontend until its shell is up (and, when `reminds`, its
  // reminder's window shows); its log.
  std::string run_frontend(const platform::test::xvfb_server_t& server, bool reminds,
                           bool* reminder_window) {
    test::role_process_t frontend(
        root(), prefix(), {"--frontend"}, -1,
        {"DISPLAY=" + server.display(), "QT_QPA_PLATFORM=xcb", "KORVANE_SERVICE_IDLE_MS=300"});
    EXPECT_TRUE(frontend.log_shows("Tray icon shown with 1 menu entries", 30000)) << frontend.log();
    *reminder_window = false;
    // The reminder follows the tray on the same thread, at once.
    if (!reminds) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (frontend.log_shows("Permissions reminder shown", reminds ? 30000 : 0)) {
      for (int i = 0; i < 500 && !*reminder_window; ++i) {
        *reminder_window = window_titled(server.display(), "System permissions");
        if (!*reminder_window) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    frontend.signal(SIGTERM);
    EXPECT_NE(frontend.wait_exit(30000), -1);
    return frontend.log();
  }

  base::test::temp_dir_t dir_;
};

TEST_F(frontend_desktop_test, the_tray_always_and_the_reminder_after_a_restart_from_its_window) {
  platform::test::xvfb_server_t server("640x480x24");
  if (!server.running()) GTEST_SKIP() << server.problem();
  // The screen of the test's server is granted and this copy is not the
  // installed one: no reminder.
  bool window = false;
  std::string log = run_frontend(server, false, &window);
  EXPECT_EQ(log.find("Permissions reminder shown"), std::string::npos) << log;
  EXPECT_FALSE(window_titled(server.display(), "System permissions"));
  // The address-book guard ran on the frontend's own user.conf (skipped:
  // this copy is not the installed one).
  EXPECT_NE(log.find("Backup of " + user_conf() + ": skipped"), std::string::npos) << log;
  // The window's restart leaves its mark: the next start reminds, once.
  ASSERT_TRUE(std::filesystem::exists(user_conf())) << log;
  std::ofstream(user_conf(), std::ios::app) << "tq.ui.defaults.SystemPermissionTQRestarted=1\n";
  std::filesystem::remove(root() + "/var/log/korvane.trace");
  log = run_frontend(server, true, &window);
  EXPECT_NE(log.find("Permissions reminder shown (after a restart)"), std::string::npos) << log;
  EXPECT_TRUE(window);
  EXPECT_EQ(config_test::read_text(user_conf()).find("SystemPermissionTQRestarted"),
            std::string::npos);
}

}  // namespace
}  // namespace app
