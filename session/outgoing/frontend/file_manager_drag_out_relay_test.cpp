// The real frontend's file manager against a real peer (its service and
// session, through the test relay), on an X server of the test's own: a
// row of the peer's panel dragged out onto a desktop target that speaks
// the X direct-save exchange is downloaded, byte-exact, into the folder
// the target names; a target naming a place outside its folder is refused
// with nothing written; a target without the exchange is not offered the
// drop at all.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "app/client/role_process_test_util.h"
#include "platform/xvfb_test_util.h"
#include "service/host/relay_pair_test_util.h"

// Xlib's macros last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "platform/clipboard/direct_save_target_test_util.h"

namespace app {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool eventually(const std::function<bool()>& done, int ms) {
  for (int waited = 0; waited <= ms; waited += 20) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// The place `key` has in the newest line of the log holding `line`.
std::optional<std::pair<int, int>> logged_place(const std::string& log, const std::string& line,
                                                const std::string& key) {
  const std::size_t at = log.rfind(line);
  if (at == std::string::npos) return std::nullopt;
  const std::string text = log.substr(at, log.find('\n', at) - at);
  const std::size_t found = text.find(" " + key + "=");
  int x = 0, y = 0;
  if (found == std::string::npos ||
      std::sscanf(text.c_str() + found + key.size() + 2, "%d,%d", &x, &y) != 2)
    return std::nullopt;
  return std::pair{x, y};
}

// The person at the mouse, through XTest.
class hand_t {
 public:
  explicit hand_t(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
  ~hand_t() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  hand_t(const hand_t&) = delete;
  hand_t& operator=(const hand_t&) = delete;
  bool open() const { return display_ != nullptr; }

  void move(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XSync(display_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  void button(bool down) {
    XTestFakeButtonEvent(display_, 1, down ? True : False, CurrentTime);
    XSync(display_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  void click(int x, int y) {
    move(x, y);
    button(true);
    button(false);
  }
  // Presses on `from`, moves out of the drag distance and on to `to` in
  // steps, waits (bounded) there for `over` and lets go.
  void drag(std::pair<int, int> from, std::pair<int, int> to, const std::function<bool()>& over) {
    move(from.first, from.second);
    button(true);
    for (int step = 1; step <= 6; ++step) move(from.first + step * 4, from.second + step);
    const int steps = 20;
    const int x0 = from.first + 24, y0 = from.second + 6;
    for (int step = 1; step <= steps; ++step)
      move(x0 + (to.first - x0) * step / steps, y0 + (to.second - y0) * step / steps);
    // Qt sends the next position only after the target's answer to the
    // last: a few small moves let the answer arrive.
    for (int round = 0; round < 100 && !over(); ++round) move(to.first + round % 3, to.second);
    move(to.first + 1, to.second + 1);
    button(false);
  }

 private:
  Display* display_;
};

class file_manager_drag_out_relay_test : public test::relay_pair_test_t {};

TEST_F(file_manager_drag_out_relay_test, a_peer_row_dragged_to_a_direct_save_target_downloads) {
  platform::test::xvfb_server_t server("1280x800x24");
  if (!server.running()) GTEST_SKIP() << server.problem();
  // The peer's own screen: the session's toolbar, where the file manager
  // opens, comes with the remote screen.
  platform::test::xvfb_server_t peer_screen("640x480x24");
  if (!peer_screen.running()) GTEST_SKIP() << peer_screen.problem();
  relay_ = std::make_unique<::testing::test_relay_t>(
      std::vector<::testing::relay_instance_spec_t>{{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay_->running());
  peer_ = start_peer(*relay_, "--local-service",
                     "tq.security.permission_profiles._unattended_access.permissions."
                     "file_manager=1\n",
                     {"DISPLAY=" + peer_screen.display()});
  for (const auto& client : relay_->clients())
    if (client.online && client.id != 0) peer_id_ = client.id;
  ASSERT_NE(peer_id_, 0u);
  caller_ = start_caller(*relay_);
  test::prepare_process_root(root_);

  const fs::path peer_dir = root_ / "peer_disk";
  const fs::path own_dir = root_ / "own_disk";
  const fs::path drop_dir = root_ / "desktop target";
  const fs::path escape_dir = root_ / "escape";
  for (const fs::path& dir : {peer_dir, own_dir, drop_dir, escape_dir}) fs::create_directories(dir);
  std::string bytes((1 << 20) + 777, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 37 + 11) >> 2);
  std::ofstream(peer_dir / "dragged.bin", std::ios::binary) << bytes;
  // Both panels start in the test's folders (per peer: its id, ":", the
  // folder); the user's settings of a process without a home lie here.
  fs::create_directories(root_ / "etc/korvane");
  std::ofstream(root_ / "etc/korvane/user.conf", std::ios::app)
      << "tq.session.remote_browser_start_path=" << peer_id_ << ":" << peer_dir.string()
      << "\ntq.session.local_browser_start_path=" << peer_id_ << ":" << own_dir.string() << "\n";

  const int input = password_input();
  test::role_process_t frontend(root_.string(), prefix_.c_str(),
                                {"--frontend", std::to_string(peer_id_), "--password-stdin"}, input,
                                {"DISPLAY=" + server.display(), "QT_QPA_PLATFORM=xcb"});
  ::close(input);

  hand_t hand(server.display());
  ASSERT_TRUE(hand.open());
  // The file manager's channel is the toolbar's first segment, once the
  // remote screen shows (the toolbar is rebuilt then: an earlier click can
  // meet a segment on its way out).
  const std::string remote_shown = "The session toolbar shows channels -2 0 (0 shown)";
  const std::string segments = "The channel segments show on the screen at ";
  std::size_t shown_at = std::string::npos;
  ASSERT_TRUE(eventually(
      [&] {
        shown_at = caller_->log().find(remote_shown);
        return shown_at != std::string::npos;
      },
      60000))
      << caller_->log();
  const std::string panel_line = "The peer's panel at " + peer_dir.string() + " shows:";
  std::optional<std::pair<int, int>> row;
  for (int round = 0; round < 3 && !row; ++round) {
    std::optional<std::pair<int, int>> channel;
    ASSERT_TRUE(eventually(
        [&] {
          const std::string log = caller_->log();
          const std::size_t at = log.rfind(segments);
          int x = 0, y = 0;
          if (at != std::string::npos && at > shown_at &&
              std::sscanf(log.c_str() + at + segments.size(), "%d,%d", &x, &y) == 2)
            channel = std::pair{x, y};
          return channel.has_value();
        },
        20000))
        << caller_->log();
    const std::size_t press_mark = caller_->log().size();
    hand.click(channel->first, channel->second);
    if (!eventually(
            [&] {
              return caller_->log().find("Channel -2 pressed", press_mark) != std::string::npos;
            },
            5000))
      continue;
    eventually(
        [&] {
          row = logged_place(caller_->log(), panel_line, "@dragged.bin");
          return row.has_value();
        },
        20000);
  }
  ASSERT_TRUE(row) << caller_->log();
  // Targets lie on the side of the screen away from the row.
  const int target_x = row->first > 640 ? 40 : 1040;
  auto target_centre = std::pair{target_x + 100, 200};

  // A target naming a place outside its own folder gets a refusal.
  {
    platform::test::direct_save_target_t hostile(
        server.display(), target_x, 100, 200, 200, [&](const std::string& name) {
          return "file://" + drop_dir.string() + "/../escape/" + name;
        });
    ASSERT_TRUE(hostile.ready());
    hand.drag(*row, target_centre, [&] { return hostile.seen().accepted > 0; });
    EXPECT_TRUE(eventually([&] { return hostile.seen().finished; }, 20000)) << caller_->log();
    const auto seen = hostile.seen();
    EXPECT_EQ(seen.suggested, "dragged.bin");
    EXPECT_EQ(seen.answer, "E");
    EXPECT_TRUE(
        caller_->log_shows("refuses the place a drop target named for \"dragged.bin\"", 10000));
  }

  // A target without the exchange is not offered the drop.
  {
    platform::test::direct_save_target_t plain(
        server.display(), target_x, 100, 200, 200, [](const std::string&) { return ""; }, false);
    ASSERT_TRUE(plain.ready());
    hand.drag(*row, target_centre, [&] { return plain.seen().refused > 0; });
    EXPECT_TRUE(eventually([&] { return plain.seen().refused > 0; }, 10000));
    // Letting go over a target that refused ends the drag without a drop.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(plain.seen().accepted, 0);
    EXPECT_EQ(plain.seen().drops, 0);
  }

  // A target that names its folder gets the file there.
  {
    platform::test::direct_save_target_t target(
        server.display(), target_x, 100, 200, 200, [&](const std::string& name) {
          std::string escaped;
          for (const char c : drop_dir.string() + "/" + name) {
            if (c == ' ')
              escaped += "%20";
            else
              escaped += c;
          }
          return "file://localhost" + escaped;
        });
    ASSERT_TRUE(target.ready());
    hand.drag(*row, target_centre, [&] { return target.seen().accepted > 0; });
    EXPECT_TRUE(eventually([&] { return target.seen().finished; }, 20000)) << caller_->log();
    EXPECT_EQ(target.seen().answer, "S");
    EXPECT_TRUE(eventually([&] { return read_file(drop_dir / "dragged.bin") == bytes; }, 30000))
        << caller_->log();
  }
  // Nothing reached the hostile target's place, nor this machine's panel.
  EXPECT_TRUE(fs::is_empty(escape_dir));
  EXPECT_FALSE(fs::exists(own_dir / "dragged.bin"));
  EXPECT_EQ(std::distance(fs::directory_iterator(drop_dir), fs::directory_iterator{}), 1);

  frontend.signal(SIGTERM);
  EXPECT_EQ(frontend.wait_exit(20000), 0);
  // The peer ends while its X server still runs: its capture would
  // otherwise meet the server's end on its way out.
  peer_->terminate();
  EXPECT_EQ(peer_->wait_exit(10000), 0) << peer_->log();
  peer_.reset();
}

}  // namespace
}  // namespace app
