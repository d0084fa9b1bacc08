// The real frontend's tiles against two real services and the test relay,
// on an X server of the test's own: a message of the relay's message server
// on a tile channel shows as a news tile; after a session the peer is a
// recent tile with its online state, part of its id typed into the address
// field offers it and Return connects to it, and a double-click on the tile
// (XTest) opens a session to it; the alias sheet, opened from the own
// desk's id menu, claims an alias at the test relay and the own desk shows it.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "app/client/role_process_test_util.h"
#include "platform/xvfb_test_util.h"
#include "service/host/relay_pair_test_util.h"
#include "session/outgoing/frontend/xtest_typist_test_util.h"
#include "testing/message_server.h"

namespace app {
namespace {

using test::typist_t;

class tiles_relay_test : public test::relay_pair_test_t {
 protected:
  Window wait_for_window(typist_t& typist, pid_t pid, bool top = false) {
    Window window = 0;
    for (int i = 0; i < 1500 && window == 0; ++i) {
      window = typist.window_of(pid, top);
      if (window == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return window;
  }
  // The last "The recent tiles show" line's entry for `id`: its state and
  // place; false when the line does not name it.
  static bool recent_tile(const std::string& log, std::uint32_t id, int& state, int& x, int& y) {
    const std::string mark = "The recent tiles show";
    const std::size_t at = log.rfind(mark);
    if (at == std::string::npos) return false;
    std::istringstream line(log.substr(at + mark.size(), log.find('\n', at) - at - mark.size()));
    std::string entry;
    const std::string key = std::to_string(id) + ":";
    while (line >> entry) {
      if (entry.rfind(key, 0) != 0) continue;
      return std::sscanf(entry.c_str() + key.size(), "%d@%d,%d", &state, &x, &y) == 3;
    }
    return false;
  }
  // Ends the session shown: the peer goes and the end sheet is answered.
  void end_session(typist_t& typist, pid_t frontend, int panels_before) {
    peer_->terminate();
    EXPECT_NE(peer_->wait_exit(10000), -1) << peer_->log();
    peer_.reset();
    ASSERT_TRUE(caller_->log_shows("Session end dialog for ", 30000)) << caller_->log();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    typist.focus(typist.window_of(frontend, true));
    typist.type_line("");
    ASSERT_TRUE(
        log_counts(*caller_, "The window shows the connection panel", panels_before + 1, 30000))
        << caller_->log();
  }
};

TEST_F(tiles_relay_test,
       a_relay_message_is_a_news_tile_and_a_peer_met_connects_by_suggestion_and_tile) {
  platform::test::xvfb_server_t server("1024x768x24");
  if (!server.running()) GTEST_SKIP() << server.problem();
  ASSERT_NO_FATAL_FAILURE(start_both());
  ::testing::relay_message_spec_t news;
  news.channel = 10;
  news.id = "n10";
  news.title = "News of the relay";
  news.text = "Text";
  news.title_color = 0xffffffff;
  news.text_color = 0xffeeeeee;
  news.background_color = 0xff336699;
  news.refresh_seconds = 3600;
  news.display_flags = 1;
  news.report_flags = 7;
  relay_->set_message(news);
  test::prepare_process_root(root_);
  test::role_process_t frontend(root_.string(), prefix_.c_str(), {"--frontend"}, -1,
                                {"DISPLAY=" + server.display(), "QT_QPA_PLATFORM=xcb"});
  ASSERT_TRUE(caller_->log_shows("The window shows the connection panel", 30000)) << caller_->log();
  // No peer met yet: no recent tile.
  EXPECT_TRUE(caller_->log_shows("The recent tiles show none", 30000)) << caller_->log();
  // The relay's message, fetched once online, is a news tile.
  EXPECT_TRUE(caller_->log_shows("The news tiles show 10", 30000)) << caller_->log();
  // This copy is not the package's: the install tile offers to install it.
  EXPECT_TRUE(caller_->log_shows("The install tile shows mode 1", 30000)) << caller_->log();

  typist_t typist(server.display());
  ASSERT_TRUE(typist.open());
  const Window window = wait_for_window(typist, frontend.pid());
  ASSERT_NE(window, 0u) << caller_->log();
  typist.focus(window);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));

  // A session by the typed id, ended by the peer's going.
  const std::string id = std::to_string(peer_id_);
  typist.type_line(id);
  ASSERT_TRUE(log_counts(*caller_, "The connection panel connects (type 125)", 1, 30000))
      << caller_->log();
  ASSERT_TRUE(log_counts(
      *caller_, "Session dialog shown: TQSessionPasswordDialogsView \"tq.dlg.passwd.title\"", 1,
      30000))
      << caller_->log();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  typist.type_line(vector_.password);
  ASSERT_TRUE(caller_->log_shows("The frontend is ready; the session runs", 30000))
      << caller_->log();
  ASSERT_NO_FATAL_FAILURE(end_session(typist, frontend.pid(), 1));

  // The panel again: the peer is a recent tile, and the service's answer
  // gave it a state.
  int state = -1;
  int x = 0;
  int y = 0;
  for (int i = 0; i < 300 && !recent_tile(caller_->log(), peer_id_, state, x, y); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(recent_tile(caller_->log(), peer_id_, state, x, y)) << caller_->log();
  EXPECT_GE(state, 0);
  EXPECT_GT(x, 0);
  EXPECT_GT(y, 0);

  // The peer back: part of its id typed offers it, and Return connects to
  // the suggestion, not to the part typed.
  peer_ = launch_peer();
  typist.focus(window);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  typist.key(XK_BackSpace, 16);
  ASSERT_GE(id.size(), 2u);
  typist.type_keys(id.substr(0, id.size() - 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  typist.key(XK_Return);
  ASSERT_TRUE(log_counts(*caller_, "The connection panel connects (type 125)", 2, 30000))
      << caller_->log();
  ASSERT_TRUE(log_counts(*caller_, "Opening a session of type 125 to " + id, 2, 30000))
      << caller_->log();
  // The logon token of the first session spares the password.
  ASSERT_TRUE(log_counts(*caller_, "The frontend is ready; the session runs", 2, 30000))
      << caller_->log();
  ASSERT_NO_FATAL_FAILURE(end_session(typist, frontend.pid(), 2));

  // A double-click on the tile connects to the peer.
  typist.focus(window);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  typist.click(window, x, y);
  typist.click(window, x, y);
  ASSERT_TRUE(log_counts(*caller_, "The connection panel connects (type 125)", 3, 30000))
      << caller_->log();
  EXPECT_TRUE(log_counts(*caller_, "Opening a session of type 125 to " + id, 3, 30000))
      << caller_->log();

  frontend.signal(SIGTERM);
  EXPECT_NE(frontend.wait_exit(30000), -1) << caller_->log();
}

TEST_F(tiles_relay_test, the_alias_sheet_claims_an_alias_at_the_relay_and_the_own_desk_shows_it) {
  platform::test::xvfb_server_t server("1024x768x24");
  if (!server.running()) GTEST_SKIP() << server.problem();
  ASSERT_NO_FATAL_FAILURE(start_both());
  test::prepare_process_root(root_);
  // Only the installed copy claims an alias: the package's place links to
  // the executable the test starts.
  std::filesystem::create_directories(root_ / "usr/lib/korvane");
  std::filesystem::create_symlink(KORVANE_EXECUTABLE, root_ / "usr/lib/korvane/korvane");
  test::role_process_t frontend(root_.string(), prefix_.c_str(), {"--frontend"}, -1,
                                {"DISPLAY=" + server.display(), "QT_QPA_PLATFORM=xcb"});
  typist_t typist(server.display());
  ASSERT_TRUE(typist.open());
  const Window window = wait_for_window(typist, frontend.pid());
  ASSERT_NE(window, 0u) << caller_->log();
  // The own desk with this machine's id, once placed.
  const std::string mark = "The own desk shows id ";
  int x = 0;
  int y = 0;
  const auto place = [&] {
    const std::string log = caller_->log();
    const std::size_t at = log.rfind(mark);
    if (at == std::string::npos) return false;
    const std::string line = log.substr(at, log.find('\n', at) - at);
    const std::size_t where = line.rfind('@');
    return where != std::string::npos && line.find("id -") == std::string::npos &&
           std::sscanf(line.c_str() + where + 1, "%d,%d", &x, &y) == 2 && x > 0 && y > 0;
  };
  for (int i = 0; i < 300 && !place(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(place()) << caller_->log();

  // The id's menu, its alias entry (the third), then a name of our own.
  typist.focus(window);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  typist.right_click(window, x, y);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  typist.key(XK_Down, 3);
  typist.key(XK_Return);
  ASSERT_TRUE(log_counts(*caller_, "The alias sheet shows", 1, 30000)) << caller_->log();
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  typist.key(XK_End);
  typist.key(XK_BackSpace, 40);
  typist.type_keys("tilesdesk");
  // The lookup finds it free before the claim is offered.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  typist.key(XK_Return);
  ASSERT_TRUE(caller_->log_shows("The alias tilesdesk@tq is claimed", 30000)) << caller_->log();
  EXPECT_TRUE(caller_->log_shows(mark, 30000)) << caller_->log();
  bool shown = false;
  for (int i = 0; i < 300 && !shown; ++i) {
    shown = caller_->log().find("alias \"tilesdesk@tq\"") != std::string::npos;
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(shown) << caller_->log();

  frontend.signal(SIGTERM);
  EXPECT_NE(frontend.wait_exit(30000), -1) << caller_->log();
}

}  // namespace
}  // namespace app
