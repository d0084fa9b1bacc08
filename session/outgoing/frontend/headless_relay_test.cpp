// The headless frontend process against two real services and the test
// relay: it opens a session to the peer with the password on its standard
// input, the peer's backend runs it, and SIGTERM ends it the normal way. A
// restart asked for on its standard input restarts the peer, and the
// frontend reconnects once the peer is back.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/client/role_process_test_util.h"
#include "base/time/time_values.h"
#include "service/host/relay_pair_test_util.h"
#include "service/security/two_factor.h"

namespace app {
namespace {

class headless_relay_test : public test::relay_pair_test_t {};

TEST_F(headless_relay_test, a_headless_frontend_runs_a_session_and_leaves_the_service) {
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
  // A session that ran ends with status 0; the service, which the test
  // started, stays for it.
  EXPECT_EQ(frontend.wait_exit(20000), 0) << caller_->log();
  EXPECT_TRUE(caller_->log_shows("the service stays for the process that started it", 20000))
      << caller_->log();
  EXPECT_EQ(caller_->log().find(vector_.password.c_str()), std::string::npos);
  EXPECT_TRUE(peer_->log_shows("backend shutting down", 20000)) << peer_->log();
}

// A peer that asks for a two-factor code after the password gets the code
// given on the frontend's input, and the session runs.
TEST_F(headless_relay_test, a_two_factor_code_on_the_input_logs_the_session_on) {
  const std::string key_hex = "000102030405060708090a0b0c0d0e";
  relay_ = std::make_unique<::testing::test_relay_t>(
      std::vector<::testing::relay_instance_spec_t>{{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay_->running());
  // The key is a secret of the peer's service file, owner-only.
  const std::filesystem::path secrets = root_ / "peer/etc/korvane/service.conf";
  std::filesystem::create_directories(secrets.parent_path());
  std::ofstream(secrets) << "tq.tqnet.two_factor_key=" << key_hex << "\n";
  ::chmod(secrets.c_str(), 0600);
  peer_ = start_peer(*relay_);
  for (const auto& client : relay_->clients())
    if (client.online && client.id != 0) peer_id_ = client.id;
  ASSERT_NE(peer_id_, 0u);
  caller_ = start_caller(*relay_);
  test::prepare_process_root(root_);

  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  const auto say = [&](const std::string& line) {
    const std::string text = line + "\n";
    return ::write(input[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
  };
  ASSERT_TRUE(say(vector_.password.c_str()));
  test::role_process_t frontend(
      root_.string(), prefix_.c_str(),
      {"--frontend", "--headless-connect", std::to_string(peer_id_), "--password-stdin"}, input[0]);
  ::close(input[0]);
  ASSERT_TRUE(caller_->log_shows("two-factor dialog", 20000)) << caller_->log();
  const base::auto_blob_t key = base::auto_blob_t::from_hex(key_hex.c_str());
  ASSERT_TRUE(say(std::string("code ") + two_factor_codes(key, base::wall_clock_us())[1].c_str()));
  EXPECT_TRUE(caller_->log_shows("The frontend is ready; the session runs", 20000))
      << caller_->log();
  EXPECT_TRUE(peer_->log_shows("session link accepted", 20000)) << peer_->log();
  ::close(input[1]);
  frontend.signal(SIGTERM);
  EXPECT_EQ(frontend.wait_exit(20000), 0) << caller_->log();
}

// The called machine runs the system-wide service, whose sessions may
// restart it; it records the restart where the test says instead of asking
// the session manager, and the test plays the reboot.
TEST_F(headless_relay_test, a_restart_asked_for_on_the_input_reconnects_once_the_peer_is_back) {
  const std::vector<std::string> restart_record{"KORVANE_RESTART_RECORD=/restarts"};
  relay_ = std::make_unique<::testing::test_relay_t>(
      std::vector<::testing::relay_instance_spec_t>{{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay_->running());
  peer_ = start_peer(*relay_, "--service",
                     "tq.security.permission_profiles._unattended_access.permissions.input=1\n"
                     "tq.security.permission_profiles._unattended_access.permissions.restart=1\n",
                     restart_record);
  for (const auto& client : relay_->clients())
    if (client.online && client.id != 0) peer_id_ = client.id;
  ASSERT_NE(peer_id_, 0u);
  std::unique_ptr<test::role_process_t> backend;
  const auto start_backend = [&] {
    const int before = log_occurrences(*peer_, "backend registered");
    backend = std::make_unique<test::role_process_t>((root_ / "peer").string(), peer_prefix(),
                                                     std::vector<std::string>{"--backend"});
    return log_counts(*peer_, "backend registered", before + 1, 20000);
  };
  ASSERT_TRUE(start_backend()) << peer_->log();
  caller_ = start_caller(*relay_);
  test::prepare_process_root(root_);

  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  const auto say = [&](const std::string& line) {
    const std::string text = line + "\n";
    return ::write(input[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
  };
  ASSERT_TRUE(say(vector_.password.c_str()));
  const std::string peer = std::to_string(peer_id_);
  test::role_process_t frontend(root_.string(), prefix_.c_str(),
                                {"--frontend", "--headless-connect", peer, "--password-stdin"},
                                input[0]);
  ::close(input[0]);
  ASSERT_TRUE(caller_->log_shows("The frontend is ready; the session runs", 20000))
      << caller_->log();
  // Once the session process has taken the session's permissions.
  ASSERT_TRUE(peer_->log_shows("started, ok", 30000)) << peer_->log();
  ASSERT_TRUE(say("restart"));
  const auto restarts = [&] {
    std::ifstream in(root_ / "peer/restarts");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  for (int waited = 0; waited < 30000 && restarts().empty(); waited += 50) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(restarts(), "restart -\n") << peer_->log();
  ASSERT_TRUE(caller_->log_shows("until it is back", 20000)) << caller_->log();

  // The machine comes back: its service starts again over the same root.
  peer_->terminate();
  EXPECT_EQ(peer_->wait_exit(10000), 0) << peer_->log();
  backend.reset();
  const int logons = log_occurrences(*peer_, "Volatile token accepted");
  peer_ = launch_peer("--service", restart_record);
  ASSERT_TRUE(start_backend()) << peer_->log();
  // The watch saw it gone and back: the new session logs on with the
  // one-time token, without a password, and runs.
  EXPECT_TRUE(log_counts(*peer_, "Volatile token accepted", logons + 1, 40000)) << peer_->log();
  EXPECT_TRUE(log_counts(*caller_, "The frontend is ready; the session runs", 2, 20000))
      << caller_->log();

  ::close(input[1]);
  frontend.signal(SIGTERM);
  EXPECT_EQ(frontend.wait_exit(20000), 0) << caller_->log();
  backend.reset();
}

// A session to this machine's own id waits for its accept window, which
// does not run here: the frontend says so and gives up within its bound.
TEST_F(headless_relay_test, a_session_to_this_machine_says_what_it_waits_for_and_gives_up) {
  relay_ = std::make_unique<::testing::test_relay_t>(
      std::vector<::testing::relay_instance_spec_t>{{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay_->running());
  caller_ = start_caller(*relay_);
  std::uint32_t own_id = 0;
  for (const auto& client : relay_->clients()) {
    if (client.online && client.id != 0) own_id = client.id;
  }
  ASSERT_NE(own_id, 0u);
  test::prepare_process_root(root_);
  int output[2];
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  const std::string id = std::to_string(own_id);
  test::role_process_t frontend(root_.string(), prefix_.c_str(),
                                {"--frontend", "--headless-connect", id}, -1,
                                {"KORVANE_ACCEPT_WAIT_MS=2000"}, output[1]);
  ::close(output[1]);
  EXPECT_EQ(frontend.wait_exit(30000), 1) << caller_->log();
  std::string printed;
  char buffer[4096];
  for (int round = 0; round < 100; ++round) {
    const ssize_t got = ::read(output[0], buffer, sizeof buffer);
    if (got <= 0) break;
    printed.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(output[0]);
  EXPECT_NE(printed.find("session waits up to 2 s for the user at " + id +
                         " to accept it (this machine itself: its accept window does not run "
                         "here)\n"),
            std::string::npos)
      << printed << caller_->log();
  EXPECT_NE(printed.find("session ended: nobody accepted it within 2 s\n"), std::string::npos)
      << printed;
}

TEST_F(headless_relay_test, a_headless_session_that_cannot_open_ends_the_process) {
  relay_ = std::make_unique<::testing::test_relay_t>(
      std::vector<::testing::relay_instance_spec_t>{{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay_->running());
  caller_ = start_caller(*relay_);
  test::prepare_process_root(root_);
  test::role_process_t frontend(root_.string(), prefix_.c_str(),
                                {"--frontend", "--headless-connect", "not an address!"});
  EXPECT_EQ(frontend.wait_exit(20000), 1) << caller_->log();
}

}  // namespace
}  // namespace app
