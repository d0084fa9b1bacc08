// A remote restart between two real services through the loopback test
// relay: the called machine runs the system-wide service, whose sessions
// may restart it, and records the restart where the test says instead of
// asking the session manager. After the "reboot" (its service started
// again) the calling frontend logs on once with the volatile token.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/session/action_packets.h"
#include "protocol/session/setup_packets.h"
#include "service/host/relay_pair_test_util.h"

namespace app {
namespace {

class restart_relay_test : public test::relay_pair_test_t {
 protected:
  static constexpr const char* system_wide = "--service";
  const std::vector<std::string> restart_record{"KORVANE_RESTART_RECORD=/restarts"};

  void start_pair() {
    relay_ = std::make_unique<::testing::test_relay_t>(
        std::vector<::testing::relay_instance_spec_t>{{"r1", "127.0.0.1", 0}});
    ASSERT_TRUE(relay_->running());
    // The unattended profile lets a session drive the machine and restart it.
    peer_ = start_peer(*relay_, system_wide,
                       "tq.security.permission_profiles._unattended_access.permissions.input=1\n"
                       "tq.security.permission_profiles._unattended_access.permissions.restart=1\n",
                       restart_record);
    for (const auto& client : relay_->clients())
      if (client.online && client.id != 0) peer_id_ = client.id;
    ASSERT_NE(peer_id_, 0u);
    ASSERT_NO_FATAL_FAILURE(start_backend());
    caller_ = start_caller(*relay_);
  }
  // The system-wide service starts no backend: the one of the console's
  // user (nobody here, so uid 0) is there before any session.
  void start_backend() {
    const int before = log_occurrences(*peer_, "backend registered");
    backend_ = std::make_unique<test::role_process_t>((root_ / "peer").string(), peer_prefix(),
                                                      std::vector<std::string>{"--backend"});
    ASSERT_TRUE(log_counts(*peer_, "backend registered", before + 1, 20000)) << peer_->log();
  }
  void TearDown() override {
    backend_.reset();
    relay_pair_test_t::TearDown();
  }

  std::unique_ptr<test::role_process_t> backend_;
  std::string restarts() const {
    std::ifstream in(root_ / "peer/restarts");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(restart_relay_test, the_frontend_restarts_the_peer_and_logs_on_again_with_its_token) {
  ASSERT_NO_FATAL_FAILURE(start_pair());
  base::auto_blob_t token;
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t ns;
    ASSERT_TRUE(join_as_frontend(ns));
    {
      test::relay_frontend_t frontend(ns);
      frontend.link.keep_other_messages();
      frontend.link.take<session_packet_15_t>();
      ASSERT_NO_FATAL_FAILURE(frontend.start_session(peer_id_, vector_));
      // Once the session process has taken the session's permissions.
      ASSERT_TRUE(test::log_shows_on_fiber(*peer_, "started, ok", 30000)) << peer_->log();
      // The offer brings the volatile token.
      ASSERT_TRUE(result_is_success(
          frontend.link.writer().send(session_packet_1e_t(session_packet_1e_t::kind_request))));
      auto issued = frontend.link.next<session_packet_15_t>(20000);
      ASSERT_TRUE(issued) << peer_->log();
      EXPECT_EQ(issued->kind, session_packet_15_t::kind_second_pair);
      token = issued->data;
      ASSERT_EQ(token.size(), 16u);
      // A normal restart: accepted, and the session ends.
      ASSERT_TRUE(result_is_success(
          frontend.link.writer().send(session_packet_1e_t(session_packet_1e_t::kind_complete_1))));
      bool accepted = false;
      for (int i = 0; i < 10 && !accepted; ++i) {
        auto step = frontend.link.next<session_packet_14_t>(20000);
        if (!step) break;
        accepted = step->step == 10;
      }
      EXPECT_TRUE(accepted) << peer_->log();
      EXPECT_TRUE(frontend.link.closed_within(30000)) << caller_->log();
    }
    EXPECT_EQ(restarts(), "restart -\n") << peer_->log();

    // The machine came back: its service starts again over the same root.
    peer_->terminate();
    EXPECT_EQ(peer_->wait_exit(10000), 0) << peer_->log();
    backend_.reset();
    const std::string same_id = "main_relay_conn - registered as " + std::to_string(peer_id_);
    const int starts = log_occurrences(*peer_, same_id);
    peer_ = launch_peer(system_wide, restart_record);
    // Under the same id: the relay knows the machine by its stored credentials.
    EXPECT_EQ(log_occurrences(*peer_, same_id), starts + 1) << peer_->log();
    ASSERT_NO_FATAL_FAILURE(start_backend());

    // The token, not the password, logs the frontend on.
    test::relay_frontend_t again(ns);
    again.link.keep_other_messages();
    ASSERT_TRUE(again.ask(connect_request_packet_t::kind_session, tqnet::net_address_t(peer_id_)));
    ASSERT_NO_FATAL_FAILURE(again.expect_connected(peer_id_));
    auto begins = again.link.next<session_packet_14_t>(20000);
    ASSERT_TRUE(begins);
    EXPECT_EQ(begins->step, 1);
    ASSERT_TRUE(again.link.next<auth_state_packet_t>(20000)) << peer_->log();
    ASSERT_TRUE(result_is_success(again.link.writer().send(
        session_packet_15_t(session_packet_15_t::kind_second_pair, token))));
    EXPECT_TRUE(again.link.next<session_packet_01_t>(20000)) << peer_->log();
    EXPECT_TRUE(peer_->log_shows("Volatile token accepted", 5000)) << peer_->log();
    ns.unregister_self();
  });
}

// SIGTERM while a session runs: the session ends and its fiber unwinds
// before the process goes, so the exit is clean (a leak report under the
// sanitizers would make it non-zero).
TEST_F(restart_relay_test, a_service_stopped_during_a_session_ends_it_and_exits_cleanly) {
  ASSERT_NO_FATAL_FAILURE(start_pair());
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t ns;
    ASSERT_TRUE(join_as_frontend(ns));
    {
      test::relay_frontend_t frontend(ns);
      frontend.link.keep_other_messages();
      ASSERT_NO_FATAL_FAILURE(frontend.start_session(peer_id_, vector_));
      ASSERT_TRUE(test::log_shows_on_fiber(*peer_, "started, ok", 30000)) << peer_->log();
      peer_->terminate();
      EXPECT_EQ(peer_->wait_exit(60000), 0) << peer_->log();
      EXPECT_TRUE(frontend.link.closed_within(30000)) << caller_->log();
    }
    ns.unregister_self();
  });
  const std::string log = peer_->log();
  EXPECT_NE(log.find("Quit requested; the session ends"), std::string::npos) << log;
  EXPECT_NE(log.find("Service stopped"), std::string::npos) << log;
  EXPECT_EQ(log.find("did not stop in"), std::string::npos) << log;
}

}  // namespace
}  // namespace app
