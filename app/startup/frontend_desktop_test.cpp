// The real executable's frontend on its own X server shows the tray icon
// and, by the reminder's rule, the system-permissions window; links and
// files opened while it runs reach it from a second start, which it asks
// about; the installer mode shows the install view, also when a system-wide
// service lacks its shared files.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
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

// Return pressed and released on the server's keyboard, as a user would.
bool press_return(const std::string& display_name) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return false;
  const KeyCode code = XKeysymToKeycode(display, XK_Return);
  const bool sent = code != 0 && XTestFakeKeyEvent(display, code, True, 0) != 0 &&
                    XTestFakeKeyEvent(display, code, False, 0) != 0;
  XSync(display, False);
  XCloseDisplay(display);
  return sent;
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
    // The new-connection item and the application menu.
    EXPECT_TRUE(frontend.log_shows("Tray icon shown with 2 menu entries", 30000)) << frontend.log();
    EXPECT_TRUE(frontend.log_shows("Application menu with ", 0)) << frontend.log();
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

  // A second start the way the desktop entry starts one: its status.
  int open_with_second_start(const platform::test::xvfb_server_t& server, const std::string& what) {
    test::role_process_t second(root(), prefix(), {"--frontend", what}, -1,
                                {"DISPLAY=" + server.display(), "QT_QPA_PLATFORM=xcb"});
    return second.wait_exit(30000);
  }

  // Waits (bounded) until a top-level window titled `title` shows.
  static bool window_shows(const platform::test::xvfb_server_t& server, const std::string& title) {
    for (int i = 0; i < 500; ++i) {
      if (window_titled(server.display(), title)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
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
  // The install view's usage-reporting choice waits for this start too.
  std::ofstream(user_conf(), std::ios::app) << "tq.ui.defaults.SystemPermissionTQRestarted=1\n"
                                            << "tq.ui.defaults.kTelemetryOnUpdate=1\n";
  std::filesystem::remove(root() + "/var/log/korvane.trace");
  log = run_frontend(server, true, &window);
  EXPECT_NE(log.find("Permissions reminder shown (after a restart)"), std::string::npos) << log;
  EXPECT_TRUE(window);
  EXPECT_EQ(config_test::read_text(user_conf()).find("SystemPermissionTQRestarted"),
            std::string::npos);
  EXPECT_NE(log.find("The install view's usage-reporting choice (on) is applied"),
            std::string::npos)
      << log;
  EXPECT_EQ(config_test::read_text(user_conf()).find("kTelemetryOnUpdate"), std::string::npos);
}

// Whether `parent` has a child running the support-queue mode.
bool support_queue_child(pid_t parent) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    if (!std::getline(stat, text)) continue;
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 1));
    std::string state;
    long ppid = 0;
    fields >> state >> ppid;
    if (ppid != parent || state == "Z") continue;
    std::ifstream cmdline(entry.path() / "cmdline");
    const std::string args((std::istreambuf_iterator<char>(cmdline)), {});
    if (args.find("--session-queue") != std::string::npos) return true;
  }
  return false;
}

TEST_F(frontend_desktop_test, links_and_files_from_a_second_start_are_asked_about_never_opened) {
  platform::test::xvfb_server_t server("640x480x24");
  if (!server.running()) GTEST_SKIP() << server.problem();
  // The first start is itself given a link: it asks instead of connecting.
  test::role_process_t frontend(
      root(), prefix(), {"--frontend", "korvane://123456789"}, -1,
      {"DISPLAY=" + server.display(), "QT_QPA_PLATFORM=xcb", "KORVANE_SERVICE_IDLE_MS=300"});
  ASSERT_TRUE(frontend.log_shows("Links from a second start are taken", 30000)) << frontend.log();
  EXPECT_TRUE(frontend.log_shows("Asking whether to open a 125 session with 123456789", 5000))
      << frontend.log();
  EXPECT_TRUE(window_shows(server, "Open a session"));
  EXPECT_EQ(frontend.log().find("session to 123456789 opened"), std::string::npos);

  const std::string files = root() + "/partner.korvaneid";
  std::ofstream(files) << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                          "<key>type</key><string>files</string>"
                          "<key>id</key><string>987654321</string></dict></plist>";
  const struct {
    std::string handed;
    std::string logged;
  } cases[] = {
      {"korvane://12%203;rm", "Ignored a link or file from outside"},
      // A support-queue link goes to the frontend like the others; one of
      // another form starts nothing. The mode's own window may take the
      // focus, so the questions come after it.
      {"korvane-assist://sq-accept/AEIOUA", "Ignored a link or file from outside"},
      {"korvane-assist://sq-accept/BCDFGH/more", "Ignored a link or file from outside"},
      {"korvane-assist://sq-accept/BCDFGH", "Starting the support-queue mode for request BCDFGH"},
      {"http://555666777", "Ignored a link or file from outside"},
      {"korvane://555666777/", "Asking whether to open a 125 session with 555666777"},
      {"file://" + files, "Asking whether to open a 10 session with 987654321"},
      {files, "Asking whether to open a 10 session with 987654321"},
  };
  const auto count = [&frontend](const std::string& text) {
    const std::string log = frontend.log();
    std::size_t found = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
      ++found;
    return found;
  };
  const std::string mark = "A second start handed over";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.handed);
    const std::size_t handed = count(mark) + 1;
    const std::size_t logged = count(c.logged) + 1;
    // The second start hands the text over and ends at once.
    EXPECT_EQ(open_with_second_start(server, c.handed), 0);
    bool reached = false;
    for (int i = 0; i < 500 && !reached; ++i) {
      reached = count(mark) >= handed && count(c.logged) >= logged;
      if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(reached) << frontend.log();
    if (c.logged.rfind("Starting the support-queue mode", 0) == 0) {
      // That mode's process is refused while this frontend runs (one
      // frontend per user): the questions that follow wait for its end.
      for (int i = 0; i < 1000 && support_queue_child(frontend.pid()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Nothing connected by itself.
  EXPECT_EQ(count("Opening a session of type"), 0u) << frontend.log();
  // Yes (the question's default button, Return on the focused question)
  // opens the last one asked about.
  ASSERT_TRUE(press_return(server.display()));
  EXPECT_TRUE(frontend.log_shows("The user accepted the session with 987654321", 10000))
      << frontend.log();
  EXPECT_TRUE(frontend.log_shows("Opening a session of type 10 to 987654321 asked for", 10000))
      << frontend.log();
  EXPECT_EQ(count("Opening a session of type"), 1u) << frontend.log();
  frontend.signal(SIGTERM);
  EXPECT_NE(frontend.wait_exit(30000), -1);
}

TEST_F(frontend_desktop_test,
       the_installed_copy_shows_a_newer_version_and_claims_its_link_schemes) {
  platform::test::xvfb_server_t server("640x480x24");
  if (!server.running()) GTEST_SKIP() << server.problem();
  // The package's place holds this executable: it runs as the installed copy.
  std::filesystem::create_directories(root() + "/usr/lib/korvane");
  std::filesystem::create_symlink(KORVANE_EXECUTABLE, root() + "/usr/lib/korvane/korvane");
  // xdg-mime knows no handler and records what it is asked.
  const std::string calls = root() + "/xdg-mime.calls";
  const std::string tool = root() + "/usr/bin/xdg-mime";
  std::ofstream(tool) << "#!/bin/sh\necho \"$@\" >> " << calls << "\nexit 0\n";
  ::chmod(tool.c_str(), 0755);
  // The relay network announced 99.1.2.
  std::filesystem::create_directories(root() + "/etc/korvane");
  std::ofstream(root() + "/etc/korvane/system.conf")
      << "tq.tqnet.cur_version=" << ((std::uint64_t{99} << 32) | (1u << 16) | 2u) << "\n";
  test::role_process_t frontend(
      root(), prefix(), {"--frontend"}, -1,
      {"DISPLAY=" + server.display(), "QT_QPA_PLATFORM=xcb", "KORVANE_SERVICE_IDLE_MS=300"});
  EXPECT_TRUE(frontend.log_shows("Notification tq.update shown", 30000)) << frontend.log();
  EXPECT_TRUE(frontend.log_shows("Link handlers set", 5000)) << frontend.log();
  frontend.signal(SIGTERM);
  EXPECT_NE(frontend.wait_exit(30000), -1);
  EXPECT_EQ(config_test::read_text(calls),
            "query default x-scheme-handler/korvane\n"
            "default korvane.desktop x-scheme-handler/korvane\n"
            "query default x-scheme-handler/korvane-assist\n"
            "default korvane.desktop x-scheme-handler/korvane-assist\n");
}

TEST_F(frontend_desktop_test, an_agent_frontend_leaves_quietly_beside_a_frontend_of_its_user) {
  platform::test::xvfb_server_t server("640x480x24");
  if (!server.running()) GTEST_SKIP() << server.problem();
  test::role_process_t frontend(
      root(), prefix(), {"--frontend"}, -1,
      {"DISPLAY=" + server.display(), "QT_QPA_PLATFORM=xcb", "KORVANE_SERVICE_IDLE_MS=300"});
  ASSERT_TRUE(frontend.log_shows("Links from a second start are taken", 30000)) << frontend.log();
  test::role_process_t agent(root(), prefix(), {"--agent-frontend"}, -1,
                             {"DISPLAY=" + server.display(), "QT_QPA_PLATFORM=xcb"});
  EXPECT_EQ(agent.wait_exit(30000), 0);
  EXPECT_NE(agent.log().find("the agent frontend leaves"), std::string::npos) << agent.log();
  // Alone, it is the frontend.
  frontend.signal(SIGTERM);
  ASSERT_NE(frontend.wait_exit(30000), -1);
  test::role_process_t alone(root(), prefix(), {"--agent-frontend"}, -1,
                             {"DISPLAY=" + server.display(), "QT_QPA_PLATFORM=xcb"});
  EXPECT_TRUE(alone.log_shows("Tray icon shown", 30000)) << alone.log();
  EXPECT_EQ(alone.wait_exit(0), -1);
  alone.signal(SIGTERM);
  EXPECT_NE(alone.wait_exit(30000), -1);
}

// A frontend started from the desktop that finds no service says so on the
// display before it ends: the per-user service it starts cannot keep its
// files where a plain file stands in the way.
TEST_F(frontend_desktop_test, no_service_shows_the_alert_on_the_display_then_ends_with_code_2) {
  platform::test::xvfb_server_t server("640x480x24");
  if (!server.running()) GTEST_SKIP() << server.problem();
  std::filesystem::remove_all(root() + "/etc/korvane");
  std::ofstream(root() + "/etc/korvane") << "in the way\n";
  test::role_process_t frontend(root(), prefix(), {"--frontend"}, -1,
                                {"DISPLAY=" + server.display(), "QT_QPA_PLATFORM=xcb"});
  ASSERT_TRUE(window_shows(server, "korvane")) << frontend.log();
  // The alert waits for the user.
  EXPECT_EQ(frontend.wait_exit(300), -1);
  ASSERT_TRUE(press_return(server.display()));
  EXPECT_EQ(frontend.wait_exit(30000), 2) << frontend.log();
  EXPECT_NE(frontend.log().find("No service for the frontend (2)"), std::string::npos)
      << frontend.log();
}

// A copy started beside the installed one is the installer that offers to
// update it, and looks for no service.
TEST_F(frontend_desktop_test, a_copy_beside_the_installed_one_shows_the_install_view) {
  platform::test::xvfb_server_t server("640x480x24");
  if (!server.running()) GTEST_SKIP() << server.problem();
  std::filesystem::create_directories(root() + "/usr/lib/korvane");
  std::ofstream(root() + "/usr/lib/korvane/korvane") << "the installed program\n";
  const std::string tool = root() + "/usr/bin/dpkg-query";
  std::ofstream(tool) << "#!/bin/sh\nexit 1\n";
  ::chmod(tool.c_str(), 0755);
  test::role_process_t frontend(root(), prefix(), {"--frontend"}, -1,
                                {"DISPLAY=" + server.display(), "QT_QPA_PLATFORM=xcb"});
  EXPECT_TRUE(frontend.log_shows("Install view shown", 30000)) << frontend.log();
  EXPECT_NE(frontend.log().find("it runs as the installer"), std::string::npos) << frontend.log();
  EXPECT_EQ(frontend.log().find("IPC namespace created"), std::string::npos) << frontend.log();
  frontend.signal(SIGTERM);
  EXPECT_NE(frontend.wait_exit(30000), -1);
}

TEST_F(frontend_desktop_test, the_installer_mode_shows_the_install_view_without_a_service) {
  platform::test::xvfb_server_t server("640x480x24");
  if (!server.running()) GTEST_SKIP() << server.problem();
  // dpkg-query knows no installed package.
  const std::string tool = root() + "/usr/bin/dpkg-query";
  std::ofstream(tool) << "#!/bin/sh\nexit 1\n";
  ::chmod(tool.c_str(), 0755);
  test::role_process_t installer(root(), prefix(), {"--installer"}, -1,
                                 {"DISPLAY=" + server.display(), "QT_QPA_PLATFORM=xcb"});
  EXPECT_TRUE(installer.log_shows("Install view shown (state 1, package none)", 30000))
      << installer.log();
  EXPECT_TRUE(window_shows(server, "Korvane"));
  // No service was looked for or started.
  EXPECT_EQ(installer.log().find("IPC namespace created"), std::string::npos) << installer.log();
  installer.signal(SIGTERM);
  EXPECT_NE(installer.wait_exit(30000), -1);
}

// With a system-wide service whose shared files are gone, a windowed role
// that is no desktop start still starts, keeping its files in its own
// directory: the installer (the tool that repairs such an installation) at
// once, the others after their first set-up failed.
TEST_F(frontend_desktop_test, windowed_roles_start_when_the_system_services_files_are_missing) {
  if (::geteuid() != 0) GTEST_SKIP() << "the system-wide service runs as root";
  platform::test::xvfb_server_t server("640x480x24");
  if (!server.running()) GTEST_SKIP() << server.problem();
  const std::string tool = root() + "/usr/bin/dpkg-query";
  std::ofstream(tool) << "#!/bin/sh\nexit 1\n";
  ::chmod(tool.c_str(), 0755);
  test::role_process_t service(root(), prefix(), {"--service"});
  ASSERT_TRUE(service.log_shows("Service ready", 30000)) << service.log();
  // The log is shared: a role's start is told by one more line of its own.
  const auto lines_with = [&service](const std::string& text) {
    const std::string log = service.log();
    int count = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
      ++count;
    return count;
  };
  struct case_t {
    const char* removed;
    const char* role;
    std::string environment;
    const char* started;
  };
  const case_t cases[] = {
      {"system.conf", "--installer", "DISPLAY=" + server.display(), "Install view shown"},
      {"service.conf", "--installer", "DISPLAY=" + server.display(), "Install view shown"},
      // No display: not the desktop's start, which connects on its own way.
      {"system.conf", "--frontend", "QT_QPA_PLATFORM=offscreen", "frontend registered, service"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(std::string(c.role) + " without " + c.removed);
    std::filesystem::remove(root() + "/etc/korvane/" + c.removed);
    const int before = lines_with(c.started);
    test::role_process_t process(root(), prefix(), {c.role}, -1, {c.environment});
    for (int i = 0; i < 1500 && lines_with(c.started) == before && process.wait_exit(0) == -1; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(lines_with(c.started), before + 1) << process.log();
    EXPECT_EQ(process.wait_exit(0), -1);
    process.signal(SIGTERM);
    EXPECT_NE(process.wait_exit(30000), -1);
  }
  service.signal(SIGTERM);
  EXPECT_NE(service.wait_exit(30000), -1);
}

}  // namespace
}  // namespace app
