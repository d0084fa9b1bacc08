// Links opened on B's desktop reach its frontend, which asks first.

#include "e2e/two_machines/two_machines_test_util.h"

namespace e2e {
namespace {

// Return on the open question once it holds the focus, as a user answers it.
bool answer_question_yes(Display* display) {
  return wait_until([&] { return focused_title(display) == "Open a session"; }, 15000) &&
         press_key(display, XK_Return);
}

// B's desktop as a packaged install leaves it: the executable where the
// package puts it, its desktop entry and file types in B's own data folder,
// and the desktop's opener, which finds them through B's user's settings
// (B's home). Nothing of the test machine's own desktop is touched.
struct b_desktop_t {
  std::filesystem::path data;  // XDG_DATA_DIRS of B's desktop
  std::string problem;
};

b_desktop_t install_b_desktop(const machine_t& b) {
  b_desktop_t desktop;
  desktop.data = b.root() / "usr/share";
  std::error_code failed;
  const std::filesystem::path installed = b.root() / "usr/lib/korvane/korvane";
  std::filesystem::create_directories(installed.parent_path(), failed);
  std::filesystem::create_symlink(KORVANE_EXECUTABLE, installed, failed);
  // The installed copy claims its link schemes through the real xdg-mime.
  std::filesystem::create_directories(b.root() / "usr/bin", failed);
  std::filesystem::create_symlink(find_program("xdg-mime"), b.root() / "usr/bin/xdg-mime", failed);
  std::string entry =
      read_text(std::filesystem::path(KORVANE_PACKAGING_DIR) / "korvane.desktop.in");
  const std::string placeholder = "@KORVANE_INSTALLED_EXECUTABLE@";
  const std::size_t at = entry.find(placeholder);
  if (at == std::string::npos) {
    desktop.problem = "the desktop entry names no executable";
    return desktop;
  }
  entry.replace(at, placeholder.size(), installed.string());
  std::filesystem::create_directories(desktop.data / "applications", failed);
  std::ofstream(desktop.data / "applications/korvane.desktop") << entry;
  std::filesystem::create_directories(desktop.data / "mime/packages", failed);
  std::filesystem::copy_file(std::filesystem::path(KORVANE_PACKAGING_DIR) / "korvane-mime.xml",
                             desktop.data / "mime/packages/korvane-mime.xml",
                             std::filesystem::copy_options::overwrite_existing, failed);
  const std::string update = find_program("update-mime-database");
  if (update.empty()) {
    desktop.problem = "update-mime-database is not installed (Debian package shared-mime-info)";
    return desktop;
  }
  spawn_t spec;
  spec.argv = {update, (desktop.data / "mime").string()};
  spec.env = {"PATH=/usr/bin:/bin"};
  if (run_command(spec).code() != 0) desktop.problem = "the file types were not registered";
  return desktop;
}

// The desktop's opener on B as B's user runs it: `xdg-open <what>`.
// `file_desktop` names a desktop whose opener tells files by their name's
// type (xdg-open's own fallback reads only their contents). The opener is
// left unreaped until the caller has seen what it did: its process group
// holds what the desktop's launcher started, and goes when it is reaped.
std::unique_ptr<child_t> b_open(const world_t& s, const b_desktop_t& desktop,
                                const std::string& what, bool file_desktop = false) {
  spawn_t spec;
  spec.argv = {find_program("xdg-open"), what};
  spec.env = s.b.environment({"XDG_DATA_DIRS=" + desktop.data.string(), "QT_QPA_PLATFORM=xcb"});
  if (file_desktop) spec.env.push_back("XDG_CURRENT_DESKTOP=GNOME");
  spec.netns_fd = s.b.netns_fd();
  spec.log_path = (s.b.root() / "var/log/xdg_open.out").string();
  return std::make_unique<child_t>(spec);
}

// The opener's exit code once it ended (bounded); -1 otherwise.
int exit_code(child_t& opener) {
  const std::optional<int> status = opener.wait_exit(30000);
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// A connection file as another program saves one.
std::filesystem::path connection_file(const world_t& s, const std::string& name,
                                      const std::string& type, const std::string& id) {
  const std::filesystem::path path = s.b.root() / "tmp" / (name + ".korvaneid");
  std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      << "<plist version=\"1.0\"><dict><key>type</key><string>" << type
                      << "</string><key>id</key><string>" << id << "</string></dict></plist>\n";
  return path;
}

// B's user opens a link with A's id on B's desktop while B's frontend runs:
// xdg-open finds the program through the schemes its installed copy claimed,
// the second start hands the link to the running frontend, which asks and,
// on yes, shows A's screen. Connection files of each type are asked about
// and open their type; a support-queue link starts that mode; malformed
// links and files are ignored. Last: it leaves a desktop frontend behind.
TEST_F(two_machines_test, links_opened_on_b_desktop_reach_its_frontend_which_asks_first) {
  KV_NEED_WORLD();
  world_t& s = w();
  if (const std::string missing = missing_roles(); !missing.empty()) GTEST_SKIP() << missing;
  if (find_program("xdg-open").empty() || find_program("xdg-mime").empty())
    GTEST_SKIP() << "xdg-open is not installed (Debian package xdg-utils)";
  if (s.b_frontend != nullptr && s.b_frontend->running())
    GTEST_SKIP() << "a frontend of B's user still runs (the stages above)";
  ASSERT_TRUE(a_registered_with_its_frontend(s)) << describe(s.a);
  const b_desktop_t desktop = install_b_desktop(s.b);
  ASSERT_TRUE(desktop.problem.empty()) << desktop.problem;
  x_screen_t a_screen(s.a.display(), s.a.netns_fd());
  x_screen_t b_screen(s.b.display(), s.b.netns_fd());
  ASSERT_TRUE(a_screen.open());
  ASSERT_TRUE(b_screen.open());
  Display* b = b_screen.display();
  // A's frontend shows its main window: covered, so that nothing it redraws
  // changes the picture B is to show.
  wait_until([&] { return a_screen.shown_top_levels() > 0; }, 5000);
  a_screen.cover();
  a_screen.draw_test_picture(11);
  const rgb_image_t shown = a_screen.grab();
  ASSERT_FALSE(shown.empty());

  // B's user is at the desktop: the frontend with its tray, started as the
  // desktop starts it, no session asked for. The machine's log keeps its
  // last megabyte only: lines are found by what they say, never by where
  // they stood, and each text waited for is one no earlier stage wrote.
  const auto log = [&] { return s.b.service_log(); };
  const auto logged = [&](const std::string& text, std::size_t times, int ms) {
    return wait_until([&] { return occurrences(log(), text) >= times; }, ms);
  };
  // The password dialog of the session window the request opened.
  const auto password_asked_after = [&](const std::string& request, int ms) {
    return wait_until(
        [&] {
          const std::string now = log();
          const std::size_t at = now.rfind(request);
          return at != std::string::npos &&
                 now.find("Session dialog shown: TQSessionPasswordDialogsView", at) !=
                     std::string::npos;
        },
        ms);
  };
  const std::string opener_log = (s.b.root() / "var/log/xdg_open.out").string();
  s.b_output_mark = s.b.output_of("frontend").size();
  // Unscaled, as in the window stage: the picture at 1:1 below the toolbar.
  s.b.add_user_settings("tq.image.viewmode=0\n");
  s.b_frontend = &s.b.start({"--frontend"}, "frontend", {"QT_QPA_PLATFORM=xcb"});
  ASSERT_TRUE(logged("Links from a second start are taken", 1, 40000)) << session_report(s);
  ASSERT_TRUE(logged("Link handlers set", 1, 20000)) << session_report(s);
  // The user's desktop also chose the program for its connection files.
  {
    spawn_t spec;
    spec.argv = {find_program("xdg-mime"), "default", "korvane.desktop",
                 "application/x-korvane-id"};
    spec.env = s.b.environment({"XDG_DATA_DIRS=" + desktop.data.string()});
    spec.netns_fd = s.b.netns_fd();
    ASSERT_EQ(run_command(spec).code(), 0);
  }
  const std::string mimeapps = read_text(s.b.root() / "home/.config/mimeapps.list");
  EXPECT_NE(mimeapps.find("x-scheme-handler/korvane=korvane.desktop"), std::string::npos)
      << mimeapps;
  EXPECT_NE(mimeapps.find("x-scheme-handler/korvane-assist=korvane.desktop"), std::string::npos)
      << mimeapps;

  // A connection file of each type, opened from B's desktop: asked about
  // with its type; yes opens a session of that type to A. (Before the link
  // below: a session window that shows its peer holds the keyboard, so
  // Return would no longer reach a question.)
  const struct {
    const char* type;
    int session_type;
  } files[] = {{"deskrt", 125}, {"files", 10}, {"tunnel", 200}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.type);
    const std::string type = std::to_string(f.session_type);
    const std::size_t asked = occurrences(log(), "Asking whether to open a " + type + " session");
    const std::string request =
        "Opening a session of type " + type + " to " + s.a_id + " asked for";
    const std::size_t opened = occurrences(log(), request);
    const std::filesystem::path file =
        connection_file(s, std::string("to_a_") + f.type, f.type, s.a_id);
    const auto opener = b_open(s, desktop, file.string(), true);
    ASSERT_TRUE(
        logged("Asking whether to open a " + type + " session with " + s.a_id, asked + 1, 30000))
        << read_text(opener_log) << session_report(s);
    EXPECT_EQ(exit_code(*opener), 0) << read_text(opener_log);
    ASSERT_TRUE(answer_question_yes(b)) << focused_title(b);
    EXPECT_TRUE(logged(request, opened + 1, 10000)) << session_report(s);
    // Its window asks for the password before the next question comes, so
    // that question has the focus (bounded; only orders the stage).
    password_asked_after(request, 20000);
  }

  // A link with A's id: asked about, naming the address and the desktop
  // session, and nothing opens before the answer.
  const std::string desktop_request = "Opening a session of type 125 to " + s.a_id + " asked for";
  const std::size_t desktop_opened = occurrences(log(), desktop_request);
  const std::string reused = "The window showing that session comes forward (type 125)";
  const std::size_t reused_before = occurrences(log(), reused);
  {
    const std::size_t asked = occurrences(log(), "Asking whether to open a 125 session");
    const auto opener = b_open(s, desktop, "korvane://" + s.a_id);
    ASSERT_TRUE(logged("Asking whether to open a 125 session with " + s.a_id, asked + 1, 30000))
        << read_text(opener_log) << session_report(s);
    EXPECT_EQ(exit_code(*opener), 0) << read_text(opener_log);
  }
  EXPECT_EQ(occurrences(log(), desktop_request), desktop_opened) << session_report(s);
  // Yes: Return on the question, which holds the focus. The desktop file
  // above opened a desktop session to A, its own window still asking for
  // the password: that window comes forward and no second session starts.
  ASSERT_TRUE(answer_question_yes(b)) << focused_title(b);
  ASSERT_TRUE(logged(reused, reused_before + 1, 10000)) << session_report(s);
  EXPECT_EQ(occurrences(log(), desktop_request), desktop_opened) << session_report(s);
  // B's user types A's password into it.
  ASSERT_TRUE(wait_until(
      [&] {
        const std::string title = focused_title(b);
        return !title.empty() && title != "Open a session";
      },
      10000))
      << focused_title(b);
  ASSERT_TRUE(type_text(b, a_password));
  ASSERT_TRUE(press_key(b, XK_Return));
  rgb_image_t seen;
  double db = -1;
  wait_until(
      [&] {
        seen = b_screen.grab();
        // Below the window's menu bar and toolbar.
        db = psnr_below_top(seen, shown, 96);
        return !s.b_frontend->running() || db >= 30;
      },
      40000);
  s.b.remove_settings("tq.image.viewmode");
  ASSERT_TRUE(s.b_frontend->running()) << session_report(s);
  std::printf("[ figures ] A's picture in the window a link opened on B: PSNR %.1f dB\n", db);
  EXPECT_GE(db, 30) << session_report(s);
  keep_pictures_on_failure("opened_link", shown, seen);

  // A support-queue link of the program's form starts only that mode.
  const std::string request_id = "BCDFGHJ";
  {
    const auto opener = b_open(s, desktop, "korvane-assist://sq-accept/" + request_id);
    EXPECT_TRUE(logged("Starting the support-queue mode for request " + request_id, 1, 30000))
        << read_text(opener_log) << session_report(s);
    EXPECT_EQ(exit_code(*opener), 0) << read_text(opener_log);
  }
  // The mode's own process logs under its role's name.
  EXPECT_TRUE(wait_until(
      [&] {
        const std::string now = log();
        const std::size_t at = now.rfind("Starting the support-queue mode for request");
        return at != std::string::npos && now.find(" sess_queue ", at) != std::string::npos;
      },
      20000))
      << session_report(s);

  // Malformed links and files are ignored: nothing asked, nothing started.
  const std::size_t asked_before = occurrences(log(), "Asking whether to open");
  const std::size_t ignored_before = occurrences(log(), "Ignored a link or file from outside");
  const std::size_t queue_before = occurrences(log(), "Starting the support-queue mode");
  std::ofstream(s.b.root() / "tmp/garbage.korvaneid") << "not a property list\n";
  const std::vector<std::pair<std::string, bool>> malformed = {
      {"korvane://12%203", false},
      {"korvane://", false},
      {"korvane-assist://sq-accept", false},
      {"korvane-assist://sq-accept/BCDFGH/more", false},
      {"korvane-assist://sq-accept/AEIOUA", false},
      {(s.b.root() / "tmp/garbage.korvaneid").string(), true},
      {connection_file(s, "unknown_type", "bogus", s.a_id).string(), true},
  };
  std::size_t ignored = ignored_before;
  for (const auto& [what, is_file] : malformed) {
    SCOPED_TRACE(what);
    const auto opener = b_open(s, desktop, what, is_file);
    EXPECT_TRUE(logged("Ignored a link or file from outside", ++ignored, 30000))
        << read_text(opener_log) << session_report(s);
    exit_code(*opener);
  }
  EXPECT_EQ(occurrences(log(), "Asking whether to open"), asked_before) << session_report(s);
  EXPECT_EQ(occurrences(log(), "Starting the support-queue mode"), queue_before);

  // The desktop frontend ends with its sessions; the support-queue mode it
  // started too.
  // (Found by its own arguments: the desktop frontend started it detached.)
  for (const pid_t pid : s.b.pids_of(request_id)) ::kill(pid, SIGTERM);
  s.b_frontend->signal(SIGTERM);
  EXPECT_TRUE(s.b_frontend->wait_exit(20000).has_value()) << session_report(s);
}

}  // namespace
}  // namespace e2e
