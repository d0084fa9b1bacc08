// The controlled desktop between two machines through the test relay, with
// the real executable on both: A is a desktop whose console user (one the
// test makes, not root) runs the frontend, which starts A's backend on A's
// display with its windows and overlays, as a desktop session does. B's
// headless frontend opens a password session to A and draws with the
// palette's tool and colour and its pointer. What A's screen shows is read
// from A's root window (no compositor: the overlays are on it). The stages
// run in order on one set-up.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "e2e/child_test_util.h"
#include "e2e/machine_test_util.h"
#include "e2e/network_test_util.h"
#include "e2e/relay_world_test_util.h"
#include "e2e/x_screen_test_util.h"
#include "testing/test_relay.h"

namespace e2e {
namespace {

constexpr char screen_size[] = "640x480x24";
constexpr char a_password[] = "Correct-Horse-7-Staple";
constexpr char console_user_name[] = "desk";
// A's desktop under the overlays: a plain grey. A's frontend's main window
// may come above it again; the places the stages read show no red of
// either of them.
constexpr std::uint32_t desktop_grey = 0x808080;

struct world_t : setup_state_t {
  network_t network;
  std::unique_ptr<testing::test_relay_t> relay;
  machine_t a{network, network_t::machine_a, "a"};
  machine_t b{network, network_t::machine_b, "b"};
  // The test's own connection to A's display, which holds the desktop
  // window (see show_desktop) for as long as it lasts.
  std::unique_ptr<x_screen_t> a_screen;
  child_t* b_frontend = nullptr;
  struct owned_fd_t {
    int fd = -1;
    ~owned_fd_t() {
      if (fd >= 0) ::close(fd);
    }
  } b_commands;
  std::uint32_t a_client = 0;
  bool session_running = false;
};

// Whether a managed window of at least half the screen's width shows on
// the root: A's frontend's main window.
bool main_window_shown(x_screen_t& screen) {
  Display* display = screen.display();
  const XErrorHandler before = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  bool shown = false;
  if (XQueryTree(display, screen.root(), &root, &parent, &children, &count) != 0) {
    for (unsigned i = 0; i < count && !shown; ++i) {
      XWindowAttributes attributes{};
      shown = XGetWindowAttributes(display, children[i], &attributes) != 0 &&
              attributes.map_state == IsViewable && !attributes.override_redirect &&
              attributes.width >= screen.width() / 2;
    }
  }
  if (children != nullptr) XFree(children);
  XSync(display, False);
  XSetErrorHandler(before);
  return shown;
}

// A grey desktop window over the root: the X server itself paints what an
// overlay leaves uncovered again, as a desktop's background does (a window
// without a background would keep the overlay's last pixels).
void show_desktop(x_screen_t& screen) {
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = desktop_grey;  // TrueColor, 24 bits
  const Window window =
      XCreateWindow(screen.display(), screen.root(), 0, 0, static_cast<unsigned>(screen.width()),
                    static_cast<unsigned>(screen.height()), 0, CopyFromParent, InputOutput,
                    CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(screen.display(), window);
  XSync(screen.display(), False);
}

class whiteboard_e2e_test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    world_ = new world_t;
    world_t& w = *world_;
    if (!start_network_and_relay(w.network, w.a, w.b, w.relay, w)) return;
    std::string why;
    if (!w.a.start_display(screen_size, why)) {
      (why.find("not installed") != std::string::npos ? w.unavailable : w.broken) = why;
      return;
    }
    for (machine_t* m : {&w.a, &w.b}) {
      m->add_settings(w.relay->client_settings_text("r1"));
      m->add_settings("tq.tqnet.network_id=korvane-e2e-whiteboard\n");
    }
    // A desktop user sits at A's console: the backend runs as that user,
    // who may be drawn over (root never is).
    if (!w.a.add_console_user(console_user_name)) {
      w.broken = "no console user could be made for machine A";
      return;
    }
    w.a.mark_console_user();
    // Password sessions may draw and point; the console user's own setting
    // frames a watched screen.
    w.a.add_settings(
        "tq.security.permission_profiles._unattended_access.permissions.whiteboard=1\n"
        "tq.security.permission_profiles._unattended_access.permissions.input=1\n");
    w.a.add_user_settings("tq.privacy.screen_frame.mode=1\n");
    // The user's own folder and file, as that user's processes made them.
    const std::filesystem::path user_dir = w.a.user_data_dir();
    for (const std::filesystem::path& item : {user_dir, user_dir / "user.conf"}) {
      if (::chown(item.c_str(), w.a.console_uid(), w.a.console_uid()) != 0) {
        w.broken = "the console user's settings could not be given to that user";
        return;
      }
    }
    child_t& a_service = w.a.start({"--service"}, "service");
    child_t& b_service = w.b.start({"--local-service"}, "service", {"KORVANE_SERVICE_IDLE_MS=0"});
    for (auto [m, service] : {std::pair{&w.a, &a_service}, std::pair{&w.b, &b_service}}) {
      if (!service_ready(*m, *service)) {
        w.broken = "the service of machine " + m->name() + " did not start" + describe(*m);
        return;
      }
    }
    const command_result_t set = w.a.run({"--set-password"}, std::string(a_password) + "\n");
    if (set.code() != 0) {
      w.broken = "the password of machine A was not set: " + set.out;
      return;
    }
    // The console user's frontend, which starts A's backend on A's display.
    w.a.start_as_console_user({"--frontend"}, "a_frontend");
    // The relay names A's id (A's command line, run by root, would make the
    // console user's data folder root's).
    wait_until(
        [&] {
          for (const testing::client_record_t& record : w.relay->clients())
            if (record.online && record.observed_address == w.a.address()) w.a_client = record.id;
          return w.a_client != 0;
        },
        20000);
    if (w.a_client == 0) {
      w.broken = "machine A was not registered" + describe(w.a);
      return;
    }
    w.a_screen = std::make_unique<x_screen_t>(w.a.display(), w.a.netns_fd());
    if (!w.a_screen->open()) {
      w.broken = "the test cannot reach A's display";
      return;
    }
    // A's main window comes up before the desktop goes over it.
    if (!wait_until([&] { return main_window_shown(*w.a_screen); }, 30000)) {
      w.broken = "A's frontend showed no main window" + describe(w.a);
      return;
    }
    show_desktop(*w.a_screen);
  }
  static void TearDownTestSuite() {
    keep_machine_logs({&world_->a, &world_->b}, "whiteboard_");
    // The console user's processes trace in that user's data folder.
    if (const char* keep = std::getenv("KORVANE_E2E_LOGS"); keep != nullptr) {
      std::error_code ignored;
      std::filesystem::copy_file(world_->a.user_data_dir() / "korvane.trace",
                                 std::filesystem::path(keep) / "whiteboard_a/user.trace",
                                 std::filesystem::copy_options::overwrite_existing, ignored);
    }
    delete world_;
    world_ = nullptr;
  }

  static world_t& w() { return *world_; }
  static world_t* world_;
};

world_t* whiteboard_e2e_test::world_ = nullptr;

#define KV_NEED_WORLD() KV_NEED_SETUP(*world_)
#define KV_NEED_SESSION()                                                          \
  do {                                                                             \
    KV_NEED_WORLD();                                                               \
    if (!w().session_running) GTEST_SKIP() << "no session runs (the stage above)"; \
  } while (false)

// What A's processes wrote: the service's trace and its console user's.
std::string a_logs(const world_t& s) {
  return s.a.service_log() + read_text(s.a.user_data_dir() / "korvane.trace");
}

std::string report(const world_t& s) {
  return "\n--- A frontend ---\n" + tail_of(s.a.output_of("a_frontend")) +
         "\n--- A user's trace ---\n" +
         tail_of(read_text(s.a.user_data_dir() / "korvane.trace"), 5000) +
         "\n--- B frontend ---\n" + tail_of(s.b.output_of("frontend")) + describe(s.a) +
         describe(s.b);
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

bool b_command(world_t& s, const std::string& line) {
  ::signal(SIGPIPE, SIG_IGN);
  const std::string text = line + "\n";
  return s.b_commands.fd >= 0 &&
         ::write(s.b_commands.fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// A pixel of A's screen that leans to red: the frame's colour, translucent
// over the grey desktop.
bool reddish(const rgb_image_t& screen, int x, int y) {
  const std::uint32_t pixel = screen.at(x, y);
  const long red = (pixel >> 16) & 0xff, green = (pixel >> 8) & 0xff, blue = pixel & 0xff;
  return red > green + 50 && red > blue + 50;
}

// A mostly red pixel of A's screen within `reach` of (x, y): the pen's.
bool red_near(const rgb_image_t& screen, int x, int y, int reach = 3) {
  for (int row = y - reach; row <= y + reach; ++row) {
    for (int column = x - reach; column <= x + reach; ++column) {
      if (column < 0 || row < 0 || column >= screen.width || row >= screen.height) continue;
      const std::uint32_t pixel = screen.at(column, row);
      if (((pixel >> 16) & 0xff) > 160 && ((pixel >> 8) & 0xff) < 80 && (pixel & 0xff) < 80)
        return true;
    }
  }
  return false;
}

// The left edge's middle and the top edge's: clear of the accept window,
// which the session puts in the screen's middle.
bool framed(const rgb_image_t& screen) {
  return reddish(screen, 1, screen.height / 2) && reddish(screen, screen.width / 2, 1);
}

// B's service heard A grant the drawing (permission 8) last.
bool whiteboard_granted(const world_t& s) {
  const std::string log = s.b.service_log();
  const std::string notice = "peer permission 8: ";
  const std::size_t at = log.rfind(notice);
  if (at == std::string::npos) return false;
  const std::string state = log.substr(at, log.find(')', at) - at);
  return state.find("allowed supported") != std::string::npos;
}

// The frame's places as A's screen shows them, for a failure's message.
std::string frame_pixels(const rgb_image_t& screen) {
  if (screen.empty()) return "no screen";
  char text[80];
  std::snprintf(text, sizeof text, "left %06x top %06x", screen.at(1, screen.height / 2),
                screen.at(screen.width / 2, 1));
  return text;
}

std::string pictures_dir() {
  const char* dir = std::getenv("KORVANE_E2E_PICTURES");
  return dir != nullptr ? dir : "";
}

// B's session starts and A's watched screen gets its frame.
TEST_F(whiteboard_e2e_test, a_shows_the_frame_while_b_watches) {
  KV_NEED_WORLD();
  world_t& s = w();
  x_screen_t& a_screen = *s.a_screen;
  {
    const rgb_image_t before = a_screen.grab();
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(framed(before)) << "A's screen is framed before any session";
  }
  s.b_frontend = &s.b.start(
      {"--frontend", "--headless-connect", std::to_string(s.a_client), "--password-stdin"},
      "frontend", {}, std::string(a_password) + "\n", &s.b_commands.fd);
  ASSERT_TRUE(wait_until(
      [&] {
        return !s.b_frontend->running() ||
               s.b.output_of("frontend").find("session started") != std::string::npos;
      },
      40000))
      << report(s);
  ASSERT_TRUE(s.b_frontend->running()) << report(s);
  s.session_running = true;
  // A's backend is the console user's, with its windows on A's display.
  std::vector<pid_t> backends;
  EXPECT_TRUE(wait_until(
      [&] {
        backends = s.a.pids_of("--backend");
        return !backends.empty();
      },
      10000))
      << report(s);
  for (const pid_t backend : backends) {
    struct stat process {};
    EXPECT_EQ(::stat(("/proc/" + std::to_string(backend)).c_str(), &process), 0);
    EXPECT_EQ(process.st_uid, s.a.console_uid()) << "A's backend " << backend;
  }
  rgb_image_t shown;
  EXPECT_TRUE(wait_until(
      [&] {
        shown = a_screen.grab();
        return !shown.empty() && framed(shown);
      },
      20000))
      << report(s);
  // A frame, not a fill.
  EXPECT_FALSE(reddish(shown, shown.width / 4, shown.height / 4)) << report(s);
}

// B's pen strokes show on A's screen where B drew them, only on their line;
// the palette's close sequence clears them.
TEST_F(whiteboard_e2e_test, b_pen_stroke_shows_on_a_and_closing_the_palette_clears_it) {
  KV_NEED_SESSION();
  world_t& s = w();
  x_screen_t& a_screen = *s.a_screen;
  // B's session hears the drawing allowed before it draws.
  ASSERT_TRUE(wait_until([&] { return whiteboard_granted(s); }, 20000)) << report(s);
  ASSERT_FALSE(red_near(a_screen.grab(), 80, 440)) << report(s);
  ASSERT_TRUE(b_command(s, "whiteboard colour #ff0000"));
  // A stroke from (20, 400) to (80, 440), below the accept window, as a
  // drag draws it: the press, then moves along the line.
  const std::size_t begun = occurrences(a_logs(s), "starts a whiteboard shape");
  ASSERT_TRUE(b_command(s, "whiteboard tool 1"));
  ASSERT_TRUE(b_command(s, "pointer 20 400 1"));
  // The stroke begins on A before the moves that draw it (the two travel
  // apart); a free-hand line begins at the first move after the press.
  ASSERT_TRUE(wait_until(
      [&] { return occurrences(a_logs(s), "starts a whiteboard shape") > begun; }, 20000))
      << report(s);
  // The session drops a plain move that follows another within a few
  // milliseconds, or one to where the pointer is: one move per look, the
  // last one again a pixel off and back until the line shows.
  int step = 0;
  rgb_image_t shown;
  ASSERT_TRUE(wait_until(
      [&] {
        ++step;
        const int k = std::min(step, 6);
        const int wobble = step > 6 ? step % 2 : 0;
        b_command(s, "pointer " + std::to_string(20 + 10 * k + wobble) + " " +
                         std::to_string(400 + (40 * k) / 6));
        shown = a_screen.grab();
        return step > 6 && red_near(shown, 30, 406) && red_near(shown, 80, 440);
      },
      20000))
      << report(s);
  const std::size_t ended = occurrences(a_logs(s), "ends a whiteboard shape");
  ASSERT_TRUE(b_command(s, "pointer 120 460 2"));
  ASSERT_TRUE(
      wait_until([&] { return occurrences(a_logs(s), "ends a whiteboard shape") > ended; }, 20000))
      << report(s);
  // Halfway along the stroke too, and nowhere off its line.
  shown = a_screen.grab();
  if (!pictures_dir().empty()) {
    EXPECT_TRUE(write_png(shown, pictures_dir() + "/a_screen_with_frame_and_stroke.png"));
  }
  EXPECT_TRUE(red_near(shown, 50, 420, 4)) << report(s);
  EXPECT_FALSE(red_near(shown, 500, 100)) << report(s);
  EXPECT_FALSE(red_near(shown, 320, 460)) << report(s);

  // Closing the palette: the peer's drawings go, then the plain pointer.
  ASSERT_TRUE(b_command(s, "whiteboard tool 10"));
  ASSERT_TRUE(b_command(s, "whiteboard tool 11"));
  EXPECT_TRUE(wait_until(
      [&] {
        shown = a_screen.grab();
        return !red_near(shown, 80, 440) && !red_near(shown, 50, 420, 4);
      },
      20000))
      << report(s);
  // The frame stays while B watches.
  EXPECT_TRUE(framed(a_screen.grab())) << report(s);
}

// The session's end takes A's frame away.
TEST_F(whiteboard_e2e_test, a_frame_goes_once_b_session_ends) {
  KV_NEED_SESSION();
  world_t& s = w();
  x_screen_t& a_screen = *s.a_screen;
  ASSERT_TRUE(framed(a_screen.grab())) << report(s);
  // SIGTERM ends B's session the normal way.
  ASSERT_TRUE(s.b_frontend->signal(SIGTERM));
  EXPECT_TRUE(wait_until([&] { return !s.b_frontend->running(); }, 20000)) << report(s);
  s.session_running = false;
  rgb_image_t shown;
  EXPECT_TRUE(wait_until(
      [&] {
        shown = a_screen.grab();
        return !shown.empty() && !reddish(shown, 1, shown.height / 2) &&
               !reddish(shown, shown.width / 2, 1);
      },
      20000))
      << frame_pixels(shown) << ", A's backends: " << s.a.pids_of("--backend").size() << report(s);
}

}  // namespace
}  // namespace e2e
