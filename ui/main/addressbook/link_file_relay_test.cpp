// A link file written for a peer and given to the real frontend, with two
// real services and the test relay, on an X server of the test's own: the
// frontend asks first, and once the question is answered yes the session
// window to that peer opens (it asks for the peer's password).

#include <gtest/gtest.h>
#include <signal.h>

#include <QString>
#include <chrono>
#include <string>
#include <thread>

#include "app/client/role_process_test_util.h"
#include "platform/xvfb_test_util.h"
#include "service/host/relay_pair_test_util.h"
#include "session/outgoing/frontend/xtest_typist_test_util.h"
#include "ui/main/addressbook/link_file.h"

namespace app::test {
namespace {

class link_file_relay_test : public relay_pair_test_t {};

TEST_F(link_file_relay_test, a_written_link_file_opens_a_session_window_once_answered_yes) {
  platform::test::xvfb_server_t server("1024x768x24");
  if (!server.running()) GTEST_SKIP() << server.problem();
  ASSERT_NO_FATAL_FAILURE(start_both());
  prepare_process_root(root_);
  const ui::link_file_result_t made =
      ui::create_link_file(QString::fromStdString((root_ / "tmp").string()),
                           QStringLiteral("Peer: desk@example"), peer_id_);
  ASSERT_TRUE(made.ok) << made.error.toStdString();
  EXPECT_EQ(made.file_name, "Peer. desk.korvaneid");

  role_process_t frontend(root_.string(), prefix_.c_str(), {"--frontend", made.path.toStdString()},
                          -1, {"DISPLAY=" + server.display(), "QT_QPA_PLATFORM=xcb"});
  const std::string id = std::to_string(peer_id_);
  ASSERT_TRUE(frontend.log_shows("Asking whether to open a 125 session with " + id, 30000))
      << frontend.log();
  EXPECT_EQ(frontend.log().find("Opening a session of type"), std::string::npos);

  // Yes: Return on the question, the frontend's topmost window.
  typist_t typist(server.display());
  ASSERT_TRUE(typist.open());
  Window question = 0;
  for (int i = 0; i < 1500 && question == 0; ++i) {
    question = typist.window_of(frontend.pid(), true);
    if (question == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(question, 0u) << frontend.log();
  typist.focus(question);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  typist.type_line("");
  EXPECT_TRUE(frontend.log_shows("The user accepted the session with " + id, 20000))
      << frontend.log();
  EXPECT_TRUE(frontend.log_shows("Opening a session of type 125 to " + id + " asked for", 20000))
      << frontend.log();
  // The session's window reached the peer, which asks for its password.
  EXPECT_TRUE(log_counts(
      frontend, "Session dialog shown: TQSessionPasswordDialogsView \"tq.dlg.passwd.title\"", 1,
      30000))
      << frontend.log();
  frontend.signal(SIGTERM);
  EXPECT_NE(frontend.wait_exit(30000), -1);
}

}  // namespace
}  // namespace app::test
