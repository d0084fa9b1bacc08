// The controlled desktop between two machines through the test relay, with
// the real executable on both: A is a desktop whose console user (one the
// test makes, not root) runs the frontend, which starts A's backend on A's
// display with its windows and overlays, as a desktop session does. B's
// headless frontend opens a password session to A and draws with the
// palette's tool and colour and its pointer; last, B's user opens the
// palette of B's session window and drags over A's picture there (XTest on
// B's display). What A's screen shows is read from A's root window (no
// compositor: the overlays are on it). The stages run in order on one
// set-up.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/child_test_util.h"
#include "e2e/machine_test_util.h"
#include "e2e/network_test_util.h"
#include "e2e/relay_world_test_util.h"
#include "e2e/x_screen_test_util.h"
#include "testing/test_relay.h"
// After gtest: Xlib's macros would rename its identifiers.
#include <X11/extensions/XTest.h>

namespace e2e {
namespace {

constexpr char screen_size[] = "640x480x24";
constexpr char b_screen_size[] = "800x720x24";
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
  bool first_session_over = false;  // B's headless session ended as it should
  child_t* b_window = nullptr;      // B's windowed frontend of the last stage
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
    // B's screen is taller than A's: its session window shows A's whole
    // screen at 1:1 below the toolbar.
    if (!w.a.start_display(screen_size, why) || !w.b.start_display(b_screen_size, why)) {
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

// A pixel the pen's red painted within `reach` of (x, y) of A's screen.
// Without a compositor a translucent stroke shows its premultiplied colour:
// the palette's red at alpha 119 is (119, 0, 0), the headless #ff0000 pure
// red.
bool red_near(const rgb_image_t& screen, int x, int y, int reach = 3) {
  for (int row = y - reach; row <= y + reach; ++row) {
    for (int column = x - reach; column <= x + reach; ++column) {
      if (column < 0 || row < 0 || column >= screen.width || row >= screen.height) continue;
      const std::uint32_t pixel = screen.at(column, row);
      const int red = (pixel >> 16) & 0xff, green = (pixel >> 8) & 0xff, blue = pixel & 0xff;
      if (red > 90 && green < 40 && blue < 40) return true;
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
  s.first_session_over = !::testing::Test::HasFailure();
}

// The screen point the last line of B's log containing `line` gives for
// `name` (" name=x,y"), when that line came after `from`.
std::optional<std::pair<int, int>> b_logged_place(const world_t& s, std::size_t from,
                                                  const std::string& line,
                                                  const std::string& name) {
  const std::string log = s.b.service_log();
  const std::size_t at = log.rfind(line);
  if (at == std::string::npos || at < from) return std::nullopt;
  const std::string text = log.substr(at, log.find('\n', at) - at);
  const std::string key = " " + name + "=";
  const std::size_t found = text.find(key);
  int x = 0, y = 0, used = 0;
  if (found == std::string::npos ||
      std::sscanf(text.c_str() + found + key.size(), "%d,%d%n", &x, &y, &used) != 2)
    return std::nullopt;
  // A disabled menu item is named "(off)".
  if (text.compare(found + key.size() + static_cast<std::size_t>(used), 5, "(off)") == 0)
    return std::nullopt;
  return std::pair{x, y};
}

std::optional<std::pair<int, int>> b_wait_place(const world_t& s, std::size_t from,
                                                const std::string& line, const std::string& name) {
  std::optional<std::pair<int, int>> place;
  wait_until(
      [&] {
        place = b_logged_place(s, from, line, name);
        return place.has_value();
      },
      20000);
  return place;
}

// The top-left corner of the first 16 by 16 block of pure blue on `screen`.
std::optional<std::pair<int, int>> blue_block(const rgb_image_t& screen) {
  const auto blue = [&](int x, int y) {
    const std::uint32_t pixel = screen.at(x, y);
    return ((pixel >> 16) & 0xff) < 40 && ((pixel >> 8) & 0xff) < 40 && (pixel & 0xff) > 200;
  };
  for (int y = 0; y + 16 <= screen.height; ++y) {
    for (int x = 0; x + 16 <= screen.width; ++x) {
      if (blue(x, y) && blue(x + 15, y) && blue(x, y + 15) && blue(x + 15, y + 15))
        return std::pair{x, y};
    }
  }
  return std::nullopt;
}

void b_click(Display* b, std::pair<int, int> at) {
  XTestFakeMotionEvent(b, -1, at.first, at.second, 0);
  XTestFakeButtonEvent(b, 1, True, 0);
  XTestFakeButtonEvent(b, 1, False, 0);
  XSync(b, False);
}

// B's user in B's session window: the File menu's Whiteboard opens the
// palette (free hand, red at first), a drag over A's picture draws on A's
// screen where it shows there, and the palette's close button clears it.
TEST_F(whiteboard_e2e_test, b_draws_with_its_session_window_palette_and_closes_it) {
  KV_NEED_WORLD();
  world_t& s = w();
  if (!s.first_session_over) GTEST_SKIP() << "the headless session did not end (the stages above)";
  x_screen_t& a_screen = *s.a_screen;
  x_screen_t b_screen(s.b.display(), s.b.netns_fd());
  ASSERT_TRUE(b_screen.open());
  Display* b = b_screen.display();
  // A marker on A's desktop, clear of the accept window, tells where A's
  // picture shows on B's screen (drawn anew each look: a window shown over
  // it meanwhile has the desktop repainted there).
  const std::pair<int, int> marker{560, 420};
  s.b.add_user_settings("tq.image.viewmode=0\n");
  const std::size_t mark = s.b.service_log().size();
  s.b_window = &s.b.start({"--frontend", std::to_string(s.a_client), "--password-stdin"},
                          "b_window", {}, std::string(a_password) + "\n");
  std::optional<std::pair<int, int>> seen;
  const bool marked = wait_until(
      [&] {
        a_screen.fill(marker.first, marker.second, 16, 16, 0x0000ff);
        seen = blue_block(b_screen.grab());
        return seen.has_value() || !s.b_window->running();
      },
      40000);
  if (!pictures_dir().empty() && !marked) {
    write_png(b_screen.grab(), pictures_dir() + "/b_without_marker.png");
    write_png(a_screen.grab(), pictures_dir() + "/a_with_marker.png");
  }
  ASSERT_TRUE(marked && seen) << "A's marker never showed on B's screen" << report(s);
  const int dx = seen->first - marker.first, dy = seen->second - marker.second;
  const auto on_b = [&](int x, int y) { return std::pair{x + dx, y + dy}; };
  ASSERT_TRUE(wait_until(
      [&] {
        const std::string log = s.b.service_log();
        const std::size_t at = log.rfind("peer permission 8: ");
        return at != std::string::npos && at >= mark &&
               log.substr(at, log.find(')', at) - at).find("allowed supported") !=
                   std::string::npos;
      },
      20000))
      << report(s);

  // File, then Whiteboard, where B's frontend says they show.
  const std::optional<std::pair<int, int>> file =
      b_wait_place(s, mark, "The menu bar offers", "File");
  ASSERT_TRUE(file) << report(s);
  std::size_t before = s.b.service_log().size();
  b_click(b, *file);
  const std::optional<std::pair<int, int>> item =
      b_wait_place(s, before, "The File menu opens:", "Whiteboard");
  ASSERT_TRUE(item) << "no enabled Whiteboard item" << report(s);
  before = s.b.service_log().size();
  b_click(b, *item);
  const std::optional<std::pair<int, int>> close =
      b_wait_place(s, before, "The whiteboard palette shows:", "close");
  ASSERT_TRUE(close) << "the palette did not open" << report(s);

  // A drag from (20, 400) to (80, 440) of A's screen, one move a look.
  ASSERT_FALSE(red_near(a_screen.grab(), 80, 440)) << report(s);
  const std::pair<int, int> from = on_b(20, 400);
  XTestFakeMotionEvent(b, -1, from.first, from.second, 0);
  const std::size_t begun = occurrences(a_logs(s), "starts a whiteboard shape");
  XTestFakeButtonEvent(b, 1, True, 0);
  XSync(b, False);
  // The moves after the stroke began on A (the two travel apart).
  EXPECT_TRUE(wait_until(
      [&] { return occurrences(a_logs(s), "starts a whiteboard shape") > begun; }, 20000))
      << report(s);
  // Each step waits for A's pointer to get there before the next goes: two
  // moves queued together reach B's session window as one, and the first
  // step would be lost into the second. A step A never shows goes again a
  // pixel off.
  const auto step_to = [&](int x, int y) {
    for (int tries = 0; tries < 10; ++tries) {
      const int at_x = x + tries % 2;
      const std::pair<int, int> to = on_b(at_x, y);
      XTestFakeMotionEvent(b, -1, to.first, to.second, 0);
      XSync(b, False);
      if (wait_until(
              [&] {
                const auto [px, py] = a_screen.pointer();
                return std::abs(px - at_x) <= 1 && std::abs(py - y) <= 1;
              },
              2000))
        return true;
    }
    return false;
  };
  bool followed = true;
  for (int k = 1; k <= 6 && followed; ++k) followed = step_to(20 + 10 * k, 400 + (40 * k) / 6);
  EXPECT_TRUE(followed) << "A's pointer did not follow B's drag" << report(s);
  int step = 0;
  rgb_image_t shown;
  const bool drawn = wait_until(
      [&] {
        ++step;
        const std::pair<int, int> to = on_b(80 + step % 2, 440);
        XTestFakeMotionEvent(b, -1, to.first, to.second, 0);
        XSync(b, False);
        shown = a_screen.grab();
        return red_near(shown, 30, 406) && red_near(shown, 80, 440);
      },
      20000);
  XTestFakeButtonEvent(b, 1, False, 0);
  XSync(b, False);
  if (!pictures_dir().empty()) {
    EXPECT_TRUE(write_png(b_screen.grab(), pictures_dir() + "/b_window_with_palette.png"));
    if (!drawn) write_png(shown, pictures_dir() + "/a_without_drag.png");
  }
  ASSERT_TRUE(drawn) << "B's drag did not draw on A" << report(s);
  EXPECT_TRUE(red_near(shown, 50, 420, 4)) << report(s);

  // The palette's close button clears A's screen.
  b_click(b, *close);
  EXPECT_TRUE(wait_until(
      [&] {
        shown = a_screen.grab();
        return !red_near(shown, 80, 440) && !red_near(shown, 50, 420, 4);
      },
      20000))
      << report(s);
  s.b.remove_settings("tq.image.viewmode");
  s.b_window->signal(SIGTERM);
  EXPECT_TRUE(wait_until([&] { return !s.b_window->running(); }, 20000)) << report(s);
}

}  // namespace
}  // namespace e2e
