// The accept window between two machines through the test relay, with the
// real executable on both: A is set to ask its console user about every
// session, and its backend shows the accept window on A's display; B's
// headless frontend asks for a session without a password. The test is A's
// user: its own XTest clicks and keys on A's screen are local input, while
// B's clicks come through the session's injector, which the window filters.
// B records the sessions it opens. The stages run in order on one set-up.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>

#include "e2e/child_test_util.h"
#include "e2e/machine_test_util.h"
#include "e2e/network_test_util.h"
#include "e2e/relay_world_test_util.h"
#include "e2e/x_screen_test_util.h"
#include "testing/test_relay.h"
// After gtest: Xlib's macros would rename its identifiers.
#include <X11/extensions/XTest.h>
#include "e2e/x_click_test_util.h"

namespace e2e {
namespace {

constexpr char screen_size[] = "640x400x24";

struct world_t : setup_state_t {
  network_t network;
  std::unique_ptr<testing::test_relay_t> relay;
  machine_t a{network, network_t::machine_a, "a"};
  machine_t b{network, network_t::machine_b, "b"};
  child_t* b_frontend = nullptr;
  struct owned_fd_t {
    int fd = -1;
    ~owned_fd_t() {
      if (fd >= 0) ::close(fd);
    }
  } b_commands;
  std::string a_id;
  bool accepted = false;
};

class accept_window_e2e_test : public ::testing::Test {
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
      m->add_settings("tq.tqnet.network_id=korvane-e2e-accept\n");
    }
    // Someone sits at A's console and is asked about every session; what
    // they accept may drive A's pointer.
    w.a.mark_console_user();
    w.a.add_settings(
        "tq.security.interactive_access=0\n"
        "tq.security.permission_profiles._default.permissions.input=1\n"
        "tq.security.permission_profiles._full_access.permissions.input=1\n"
        "tq.security.permission_profiles._default.permissions.record_session=1\n"
        "tq.security.permission_profiles._full_access.permissions.record_session=1\n");
    // B's user records every session it opens into a folder of its own.
    const std::filesystem::path recordings = w.b.root() / "tmp/recordings";
    std::filesystem::create_directories(recordings);
    ::chmod(recordings.c_str(), 0700);
    w.b.add_user_settings(
        "tq.features.sess_record=true\ntq.recording.auto_start.outgoing=1\n"
        "tq.recording.path_cfg=2\ntq.recording.path=" +
        recordings.string() + "\n");
    child_t& a_service = w.a.start({"--service"}, "service");
    child_t& b_service = w.b.start({"--local-service"}, "service", {"KORVANE_SERVICE_IDLE_MS=0"});
    for (auto [m, service] : {std::pair{&w.a, &a_service}, std::pair{&w.b, &b_service}}) {
      if (!service_ready(*m, *service)) {
        w.broken = "the service of machine " + m->name() + " did not start" + describe(*m);
        return;
      }
    }
    // A's console user's frontend starts A's backend on A's display.
    w.a.start({"--frontend"}, "frontend");
    w.a_id = registered_id(w.a);
    if (w.a_id.empty()) w.broken = "machine A was not registered" + describe(w.a);
  }
  static void TearDownTestSuite() {
    keep_machine_logs({&world_->a, &world_->b}, "accept_");
    delete world_;
    world_ = nullptr;
  }

  static world_t& w() { return *world_; }
  static world_t* world_;
};

world_t* accept_window_e2e_test::world_ = nullptr;

#define KV_NEED_WORLD() KV_NEED_SETUP(*world_)

std::string report(const world_t& s) {
  return "\n--- B frontend ---\n" + tail_of(s.b.output_of("frontend")) + describe(s.a) +
         describe(s.b);
}

bool b_command(world_t& s, const std::string& line) {
  ::signal(SIGPIPE, SIG_IGN);
  const std::string text = line + "\n";
  return s.b_commands.fd >= 0 &&
         ::write(s.b_commands.fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// The place of `name` in the last line of A's log after `from` that says
// where the accept window's controls are, when it names an enabled one.
std::optional<std::pair<int, int>> control_at(const world_t& s, std::size_t from,
                                              const std::string& name) {
  const std::string log = s.a.service_log();
  const std::size_t at = log.rfind("The accept window's controls are at");
  if (at == std::string::npos || at < from) return std::nullopt;
  const std::string line = log.substr(at, log.find('\n', at) - at);
  const std::string key = " " + name + "=";
  const std::size_t found = line.find(key);
  int x = 0, y = 0, used = 0;
  if (found == std::string::npos ||
      std::sscanf(line.c_str() + found + key.size(), "%d,%d%n", &x, &y, &used) != 2)
    return std::nullopt;
  if (line.compare(found + key.size() + static_cast<std::size_t>(used), 5, "(off)") == 0)
    return std::nullopt;
  return std::pair{x, y};
}

std::optional<std::pair<int, int>> wait_control(const world_t& s, std::size_t from,
                                                const std::string& name, int ms = 20000) {
  std::optional<std::pair<int, int>> place;
  wait_until(
      [&] {
        place = control_at(s, from, name);
        return place.has_value();
      },
      ms);
  return place;
}

// A's own user: keys of the test's XTest device on A's screen.
void local_type(Display* display, const std::string& text) {
  for (const char c : text) {
    const std::string name = c == ' ' ? "space" : std::string(1, c);
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(name.c_str()));
    if (code == 0) continue;
    XTestFakeKeyEvent(display, code, True, 0);
    XTestFakeKeyEvent(display, code, False, 0);
  }
  const KeyCode enter = XKeysymToKeycode(display, XK_Return);
  XTestFakeKeyEvent(display, enter, True, 0);
  XTestFakeKeyEvent(display, enter, False, 0);
  XSync(display, False);
}

bool a_logged_after(const world_t& s, std::size_t from, const std::string& line) {
  const std::string log = s.a.service_log();
  return log.size() > from && log.find(line, from) != std::string::npos;
}

TEST_F(accept_window_e2e_test, a_user_accepts_b_request_in_the_window_b_cannot_decline_it) {
  KV_NEED_WORLD();
  world_t& s = w();
  const std::size_t mark = s.a.service_log().size();
  // A has no password: its user is asked. The line B reads as a password
  // opens B's commands after it.
  s.b_frontend = &s.b.start({"--frontend", "--headless-connect", s.a_id, "--password-stdin"},
                            "frontend", {}, "no password here\n", &s.b_commands.fd);
  const std::optional<std::pair<int, int>> accept = wait_control(s, mark, "accept", 40000);
  ASSERT_TRUE(accept) << "A's accept window shows no request" << report(s);
  EXPECT_EQ(s.b.output_of("frontend").find("session started"), std::string::npos) << report(s);

  x_screen_t a_screen(s.a.display(), s.a.netns_fd());
  ASSERT_TRUE(a_screen.open());
  const std::size_t before_click = s.a.service_log().size();
  local_click(a_screen.display(), *accept);
  ASSERT_TRUE(wait_until(
      [&] { return s.b.output_of("frontend").find("session started") != std::string::npos; },
      20000))
      << report(s);
  s.accepted = true;
  // The running session's peer is on A's tray icon.
  EXPECT_TRUE(wait_until(
      [&] { return a_logged_after(s, before_click, "The tray shows the connected users (1): "); },
      10000))
      << report(s);

  // Running, the window's decline button disconnects: B's click there is
  // held back by the window and the session goes on. B's pointer then moves
  // elsewhere on A: B's input still arrives.
  const std::optional<std::pair<int, int>> decline = wait_control(s, before_click, "decline");
  ASSERT_TRUE(decline) << report(s);
  const std::size_t before_b_click = s.a.service_log().size();
  ASSERT_TRUE(b_command(
      s, "click " + std::to_string(decline->first) + " " + std::to_string(decline->second) + " 1"));
  EXPECT_TRUE(wait_until(
      [&] { return a_logged_after(s, before_b_click, "a press held off a guarded window"); },
      10000))
      << report(s);
  const std::pair<int, int> away{5, 5};
  ASSERT_TRUE(
      b_command(s, "pointer " + std::to_string(away.first) + " " + std::to_string(away.second)));
  int at_x = -1, at_y = -1;
  EXPECT_TRUE(wait_until(
      [&] {
        std::tie(at_x, at_y) = a_screen.pointer();
        return at_x == away.first && at_y == away.second;
      },
      10000))
      << "A's pointer at " << at_x << "," << at_y << report(s);
  EXPECT_TRUE(s.b_frontend->running()) << report(s);
  EXPECT_EQ(s.b.output_of("frontend").find("session ended"), std::string::npos) << report(s);
  EXPECT_TRUE(control_at(s, before_click, "decline").has_value()) << report(s);
}

TEST_F(accept_window_e2e_test, a_line_typed_in_a_chat_pane_reaches_b_and_b_line_shows_there) {
  KV_NEED_WORLD();
  world_t& s = w();
  if (!s.accepted) GTEST_SKIP() << "no session runs (the stage above)";
  x_screen_t a_screen(s.a.display(), s.a.netns_fd());
  ASSERT_TRUE(a_screen.open());
  std::size_t mark = s.a.service_log().size();
  const std::optional<std::pair<int, int>> chat = control_at(s, 0, "chat");
  ASSERT_TRUE(chat) << report(s);
  local_click(a_screen.display(), *chat);
  const std::optional<std::pair<int, int>> field = wait_control(s, mark, "field");
  ASSERT_TRUE(field) << "the chat pane did not open" << report(s);
  local_click(a_screen.display(), *field);
  const std::string line = "hello b from a " + std::to_string(::getpid());
  mark = s.a.service_log().size();
  local_type(a_screen.display(), line);
  EXPECT_TRUE(wait_until(
      [&] { return chat_logs(s.b.root()).find(": " + line) != std::string::npos; }, 10000))
      << "B's chat logs: " << chat_logs(s.b.root()) << report(s);
  // The window logs its own line apart from sending it: it may come later.
  EXPECT_TRUE(
      wait_until([&] { return a_logged_after(s, mark, "The accept window's chat shows"); }, 10000))
      << report(s);

  mark = s.a.service_log().size();
  const std::string answer = "hello a from b " + std::to_string(::getpid());
  ASSERT_TRUE(b_command(s, "chat " + answer));
  EXPECT_TRUE(wait_until([&] { return a_logged_after(s, mark, ", the last the peer's"); }, 10000))
      << report(s);
  EXPECT_TRUE(wait_until(
      [&] { return chat_logs(s.a.root()).find(": " + answer) != std::string::npos; }, 10000))
      << "A's chat logs: " << chat_logs(s.a.root()) << report(s);
}

TEST_F(accept_window_e2e_test, b_records_the_session_and_a_window_shows_it_recorded) {
  KV_NEED_WORLD();
  world_t& s = w();
  if (!s.accepted) GTEST_SKIP() << "no session runs (the first stage)";
  // B's service writes the session A let it record, and tells A so.
  const std::filesystem::path folder = s.b.root() / "tmp/recordings";
  EXPECT_TRUE(wait_until(
      [&] {
        std::error_code error;
        return std::filesystem::directory_iterator(folder, error) !=
               std::filesystem::directory_iterator();
      },
      10000))
      << "B wrote no recording" << report(s);
  EXPECT_TRUE(wait_until(
      [&] { return a_logged_after(s, 0, "The accept window shows the session recorded"); }, 10000))
      << report(s);
}

// A's user ends the running session in the accept window: B's headless
// frontend, whose command input stays open, reports the end and exits.
TEST_F(accept_window_e2e_test, a_session_a_user_ends_ends_b_headless_frontend) {
  KV_NEED_WORLD();
  world_t& s = w();
  if (!s.accepted || s.b_frontend == nullptr || !s.b_frontend->running())
    GTEST_SKIP() << "no session runs (the stages above)";
  x_screen_t a_screen(s.a.display(), s.a.netns_fd());
  ASSERT_TRUE(a_screen.open());
  const std::optional<std::pair<int, int>> decline = control_at(s, 0, "decline");
  ASSERT_TRUE(decline) << report(s);
  local_click(a_screen.display(), *decline);
  EXPECT_TRUE(wait_until(
      [&] { return s.b.output_of("frontend").find("session ended") != std::string::npos; }, 20000))
      << report(s);
  const std::optional<int> status = s.b_frontend->wait_exit(20000);
  ASSERT_TRUE(status.has_value()) << "B's frontend still runs" << report(s);
  EXPECT_TRUE(WIFEXITED(*status)) << *status << report(s);
}

}  // namespace
}  // namespace e2e
