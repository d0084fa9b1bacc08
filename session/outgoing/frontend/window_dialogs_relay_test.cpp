// The real frontend's session window against two real services and the
// test relay, on an X server of the test's own, with no password given
// beforehand: the password dialog shows in the window, keys typed through
// XTest answer it, a wrong password comes back as the refusal, the right
// one starts the session, and the peer going away shows the end dialog.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/client/role_process_test_util.h"
#include "platform/xvfb_test_util.h"
#include "service/host/relay_pair_test_util.h"
#include "session/outgoing/frontend/xtest_typist_test_util.h"

namespace app {
namespace {

using test::typist_t;

class window_dialogs_relay_test : public test::relay_pair_test_t {};

TEST_F(window_dialogs_relay_test, password_refusal_session_and_end_show_in_the_window) {
  platform::test::xvfb_server_t server("800x600x24");
  if (!server.running()) GTEST_SKIP() << server.problem();
  ASSERT_NO_FATAL_FAILURE(start_both());
  test::prepare_process_root(root_);
  test::role_process_t frontend(root_.string(), prefix_.c_str(),
                                {"--frontend", std::to_string(peer_id_)}, -1,
                                {"DISPLAY=" + server.display(), "QT_QPA_PLATFORM=xcb"});
  const std::string password_shown =
      "Session dialog shown: TQSessionPasswordDialogsView \"tq.dlg.passwd.title\"";
  ASSERT_TRUE(log_counts(*caller_, password_shown, 1, 30000)) << caller_->log();

  typist_t typist(server.display());
  ASSERT_TRUE(typist.open());
  Window window = 0;
  for (int i = 0; i < 500 && window == 0; ++i) {
    window = typist.window_of(frontend.pid());
    if (window == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(window, 0u) << caller_->log();
  typist.focus(window);
  // Qt takes the focus before the first key.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  typist.type_line("wrong-password");
  EXPECT_TRUE(log_counts(*caller_, "The password was refused: asked again", 1, 30000))
      << caller_->log();
  EXPECT_TRUE(log_counts(*caller_, password_shown, 2, 5000)) << caller_->log();
  EXPECT_TRUE(log_counts(*peer_, "The password answer proves no profile", 1, 5000)) << peer_->log();

  typist.type_line(vector_.password);
  ASSERT_TRUE(caller_->log_shows("The frontend is ready; the session runs", 30000))
      << caller_->log();
  EXPECT_EQ(caller_->log().find(vector_.password), std::string::npos);

  // The peer goes: the window shows how the session ended.
  peer_->terminate();
  EXPECT_EQ(peer_->wait_exit(10000), 0) << peer_->log();
  peer_.reset();
  EXPECT_TRUE(caller_->log_shows("Session end dialog for ", 30000)) << caller_->log();
  frontend.signal(SIGTERM);
  EXPECT_NE(frontend.wait_exit(30000), -1) << caller_->log();
}

}  // namespace
}  // namespace app
