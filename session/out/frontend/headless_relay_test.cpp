// The headless frontend process against two real services and the test
// relay: it opens a session to the peer with the password on its standard
// input, the peer's backend runs it, and SIGTERM ends it the normal way.

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "app/client/role_process_test_util.h"
#include "service/host/relay_pair_test_util.h"

namespace app {
namespace {

class headless_relay_test : public test::relay_pair_test_t {};

TEST_F(headless_relay_test, a_headless_frontend_runs_a_session_and_stops_with_its_service) {
  ASSERT_NO_FATAL_FAILURE(start_both());
  test::prepare_process_root(root_);
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  const std::string line = std::string(vector_.password.c_str()) + "\n";
  ASSERT_EQ(::write(input[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
  ::close(input[1]);
  const std::string peer = std::to_string(peer_id_);
  test::role_process_t frontend(root_.string(), prefix_.c_str(),
                                {"--frontend", "--headless-connect", peer, "--password-stdin"},
                                input[0]);
  ::close(input[0]);
  EXPECT_TRUE(peer_->log_shows("session link accepted", 20000)) << peer_->log();
  EXPECT_TRUE(caller_->log_shows("The frontend is ready; the session runs", 20000))
      << caller_->log();
  frontend.signal(SIGTERM);
  // A session that ran ends with status 0; the last frontend's stop ends its service.
  EXPECT_EQ(frontend.wait_exit(20000), 0) << caller_->log();
  EXPECT_NE(caller_->wait_exit(20000), -1);
  EXPECT_EQ(caller_->log().find(vector_.password.c_str()), std::string::npos);
  EXPECT_TRUE(peer_->log_shows("backend shutting down", 20000)) << peer_->log();
}

}  // namespace
}  // namespace app
