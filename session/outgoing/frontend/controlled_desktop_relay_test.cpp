// The controlled machine's desktop as peers change it, through the real
// services, the peer's real backend on an Xvfb of the test's and headless
// frontends on the calling machine: a block of the local input that the
// peer's backend cannot offer is refused as the session menu greys it, pen
// strokes show on the peer's screen until cleared or the session ends, and
// the watched screen shows its frame while the session runs.

#include <gtest/gtest.h>
// Xlib after gtest: its None macro clashes with a gtest name.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/client/role_process_test_util.h"
#include "platform/xvfb_test_util.h"
#include "service/host/relay_pair_test_util.h"

namespace app {
namespace {

// A headless frontend of the calling machine in a session with the peer;
// its standard input takes the password, then commands.
class headless_t {
 public:
  // Its standard error goes to `errors`, a file nobody needs to drain.
  headless_t(const std::string& root, const std::string& prefix, std::uint32_t peer,
             const std::string& password, const std::string& errors)
      : errors_(errors) {
    EXPECT_EQ(::pipe(input_), 0);
    say(password);
    const int error_fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(error_fd, 0) << errors;
    process_ = std::make_unique<test::role_process_t>(
        root, prefix,
        std::vector<std::string>{"--frontend", "--headless-connect", std::to_string(peer),
                                 "--password-stdin"},
        input_[0], std::vector<std::string>{}, -1, KORVANE_EXECUTABLE, error_fd);
    ::close(input_[0]);
    if (error_fd >= 0) ::close(error_fd);
  }
  ~headless_t() {
    ::close(input_[1]);
    end();
  }
  headless_t(const headless_t&) = delete;
  headless_t& operator=(const headless_t&) = delete;

  bool say(const std::string& line) {
    const std::string text = line + "\n";
    return ::write(input_[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  // What it printed as refused so far.
  bool refused(const std::string& reason) const {
    std::ifstream in(errors_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str().find("Command refused: " + reason) != std::string::npos;
  }
  // SIGTERM ends the session the normal way: status 0.
  int end() {
    if (ended_) return status_;
    ended_ = true;
    process_->signal(SIGTERM);
    status_ = process_->wait_exit(20000);
    return status_;
  }

 private:
  std::string errors_;
  int input_[2] = {-1, -1};
  std::unique_ptr<test::role_process_t> process_;
  bool ended_ = false;
  int status_ = -1;
};

// The test's own connection to the peer's display.
class display_t {
 public:
  explicit display_t(const std::string& name) : display_(XOpenDisplay(name.c_str())) {
    // A window listed may be gone when asked about: Xlib's own handler
    // would end the test.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~display_t() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  display_t(const display_t&) = delete;
  display_t& operator=(const display_t&) = delete;
  bool open() const { return display_ != nullptr; }

  // Whether the pixel at (x, y) of the root leans to red: the watched
  // screen's frame colour, translucent, as shown without a compositor.
  bool reddish(int x, int y) {
    XImage* image =
        XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    const long red = static_cast<long>((pixel >> 16) & 0xff);
    const long green = static_cast<long>((pixel >> 8) & 0xff);
    const long blue = static_cast<long>(pixel & 0xff);
    return red > green + 50 && red > blue + 50;
  }

  // A mostly red pixel on the root within `reach` of (x, y): what the
  // display shows there, overlays included (no compositor).
  bool red_near(int x, int y, int reach = 3) {
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x - reach, y - reach,
                              2 * reach + 1, 2 * reach + 1, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    bool found = false;
    for (int row = 0; row <= 2 * reach && !found; ++row) {
      for (int column = 0; column <= 2 * reach && !found; ++column) {
        const unsigned long pixel = XGetPixel(image, column, row);
        const unsigned long red = (pixel >> 16) & 0xff;
        const unsigned long green = (pixel >> 8) & 0xff;
        const unsigned long blue = pixel & 0xff;
        found = red > 160 && green < 80 && blue < 80;
      }
    }
    XDestroyImage(image);
    return found;
  }

 private:
  Display* display_;
};

// Until `done` holds, looked at every 50 ms for at most `ms`.
bool becomes(const std::function<bool()>& done, int ms = 20000) {
  for (int waited = 0; waited <= ms; waited += 50) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The state word the calling machine last heard for `permission`, as its
// log spells it ("(enabled allowed supported)"); empty before any.
std::string heard(const test::service_process_t& caller, unsigned permission) {
  const std::string text = caller.log();
  const std::string notice = "peer permission " + std::to_string(permission) + ": ";
  const std::size_t at = text.rfind(notice);
  if (at == std::string::npos) return {};
  const std::size_t begin = at + notice.size();
  const std::size_t end = text.find(')', begin);
  return end == std::string::npos ? std::string() : text.substr(begin, end + 1 - begin);
}
bool granted(const test::service_process_t& caller, unsigned permission) {
  return heard(caller, permission).find("allowed supported") != std::string::npos;
}

constexpr unsigned block_input_permission = 3;
constexpr unsigned whiteboard_permission = 8;

class controlled_desktop_relay_test : public test::relay_pair_test_t {
 protected:
  // The called machine's root service with `settings`, whose backend it
  // starts on the test's display with `env`; the calling machine's user
  // service.
  void start_pair(const std::string& settings, std::vector<std::string> env) {
    relay_ = std::make_unique<::testing::test_relay_t>(
        std::vector<::testing::relay_instance_spec_t>{{"r1", "127.0.0.1", 0}});
    ASSERT_TRUE(relay_->running());
    env.push_back("DISPLAY=" + display_->display());
    peer_ = start_peer(*relay_, "--local-service", settings, env);
    for (const auto& client : relay_->clients())
      if (client.online && client.id != 0) peer_id_ = client.id;
    ASSERT_NE(peer_id_, 0u);
    caller_ = start_caller(*relay_);
    test::prepare_process_root(root_);
  }
  std::unique_ptr<headless_t> connect() {
    const int before = log_occurrences(*caller_, "The frontend is ready; the session runs");
    const std::string errors =
        (root_ / ("frontend" + std::to_string(++frontends_) + ".err")).string();
    auto frontend = std::make_unique<headless_t>(root_.string(), prefix_.c_str(), peer_id_,
                                                 vector_.password.c_str(), errors);
    EXPECT_TRUE(log_counts(*caller_, "The frontend is ready; the session runs", before + 1, 20000))
        << caller_->log();
    return frontend;
  }
  // The modes the peer's service was asked for, in order.
  std::string modes() const {
    const std::string text = peer_->log();
    const std::string asked = "Local input mode ";
    std::string result;
    for (std::size_t at = text.find(asked); at != std::string::npos;
         at = text.find(asked, at + 1)) {
      result += text[at + asked.size()];
    }
    return result;
  }

  int frontends_ = 0;
  std::unique_ptr<platform::test::xvfb_server_t> display_ =
      std::make_unique<platform::test::xvfb_server_t>("640x480x24");
};

// The peer's backend runs as the super-user here, for whom its service
// never holds the console's devices (only the console user's own backend
// may ask), so its profile's grant does not hold: the session hears the
// block unsupported, and the frontend refuses it as the menu greys it. The
// service is never asked.
TEST_F(controlled_desktop_relay_test, a_block_a_root_backend_cannot_offer_is_refused) {
  if (!display_->running()) GTEST_SKIP() << display_->problem();
  ASSERT_NO_FATAL_FAILURE(
      start_pair("tq.security.permission_profiles._unattended_access.permissions.block_input=1\n"
                 "tq.security.permission_profiles._unattended_access.permissions.input=1\n",
                 {"KORVANE_ACCEPT_WINDOW=0"}));
  auto frontend = connect();
  ASSERT_TRUE(peer_->log_shows("local input block unsupported", 20000)) << peer_->log();
  ASSERT_TRUE(becomes([&] { return !heard(*caller_, block_input_permission).empty(); }))
      << caller_->log();
  EXPECT_NE(heard(*caller_, block_input_permission).find("unsupported"), std::string::npos)
      << heard(*caller_, block_input_permission);
  ASSERT_TRUE(frontend->say("block on"));
  EXPECT_TRUE(becomes([&] { return frontend->refused("the peer cannot block its input"); }));
  EXPECT_EQ(modes(), "");
  EXPECT_EQ(frontend->end(), 0) << caller_->log();
}

// B's pen strokes, as its whiteboard palette's tool and colour and its
// pointer send them: the peer's backend draws each where it was drawn on
// the peer's display (read from the root, overlays included), the
// palette's close sequence clears it and the session's end takes it away.
TEST_F(controlled_desktop_relay_test, pen_strokes_show_on_the_peers_screen_until_cleared_or_ended) {
  if (!display_->running()) GTEST_SKIP() << display_->problem();
  // The backend runs as the test's super-user here, which draws on the
  // display the test started only when it says so.
  ASSERT_NO_FATAL_FAILURE(
      start_pair("tq.security.permission_profiles._unattended_access.permissions.whiteboard=1\n"
                 "tq.security.permission_profiles._unattended_access.permissions.input=1\n",
                 {"KORVANE_WHITEBOARD_AS_ROOT=1"}));
  display_t x(display_->display());
  ASSERT_TRUE(x.open());
  ASSERT_FALSE(x.red_near(80, 440));
  auto drawing = connect();
  ASSERT_TRUE(becomes([&] { return granted(*caller_, whiteboard_permission); })) << caller_->log();
  ASSERT_TRUE(drawing->say("whiteboard colour #ff0000"));

  // A stroke from (20, 400) towards (80, 440), outside the accept window.
  int strokes = 0;
  const auto stroke = [&] {
    const int before = log_occurrences(*peer_, "starts a whiteboard shape");
    ASSERT_TRUE(drawing->say("whiteboard tool 1"));
    ASSERT_TRUE(drawing->say("pointer 20 400 1"));
    // The stroke begins on the peer before the moves that draw it (the two
    // travel apart); the session drops a plain move that follows another
    // within a few milliseconds, so each look sends one anew.
    ASSERT_TRUE(log_counts(*peer_, "starts a whiteboard shape", before + 1, 20000)) << peer_->log();
    int moves = 0;
    ASSERT_TRUE(becomes([&] {
      drawing->say("pointer " + std::to_string(80 + (++moves % 2)) + " 440");
      return x.red_near(80, 440);
    })) << peer_->log();
    ASSERT_TRUE(drawing->say("pointer 120 460 2"));
    ASSERT_TRUE(log_counts(*peer_, "ends a whiteboard shape", ++strokes, 20000)) << peer_->log();
    // On the stroke's line only.
    EXPECT_FALSE(x.red_near(500, 100));
  };
  ASSERT_NO_FATAL_FAILURE(stroke());
  // Closing the palette: the peer's drawings go, then the plain pointer.
  ASSERT_TRUE(drawing->say("whiteboard tool 10"));
  ASSERT_TRUE(drawing->say("whiteboard tool 11"));
  EXPECT_TRUE(becomes([&] { return !x.red_near(80, 440); })) << peer_->log();

  ASSERT_NO_FATAL_FAILURE(stroke());
  EXPECT_EQ(drawing->end(), 0) << caller_->log();
  EXPECT_TRUE(becomes([&] { return !x.red_near(80, 440); })) << peer_->log();
}

// The screen the session watches gets the frame its settings ask for once
// the session selects it, on the peer's display (read from the root), and
// loses it as the session ends.
TEST_F(controlled_desktop_relay_test, a_watched_screen_shows_its_frame_until_the_session_ends) {
  if (!display_->running()) GTEST_SKIP() << display_->problem();
  ASSERT_NO_FATAL_FAILURE(
      start_pair("tq.security.permission_profiles._unattended_access.permissions.input=1\n"
                 "tq.privacy.screen_frame.mode=1\n",
                 {}));
  display_t x(display_->display());
  ASSERT_TRUE(x.open());
  // The left edge's middle, clear of the accept window.
  ASSERT_FALSE(x.reddish(1, 240));
  auto watching = connect();
  EXPECT_TRUE(becomes([&] { return x.reddish(1, 240) && x.reddish(320, 1); })) << peer_->log();
  EXPECT_FALSE(x.reddish(320, 240));
  EXPECT_EQ(watching->end(), 0) << caller_->log();
  EXPECT_TRUE(becomes([&] { return !x.reddish(1, 240) && !x.reddish(320, 1); })) << peer_->log();
}

}  // namespace
}  // namespace app
