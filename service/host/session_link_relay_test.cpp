// A running session between two real services through the loopback test
// relay: both hosts hand their session process the link's route and let
// their send buffer adapt its block limit; only the controlled side reports
// the link's figures every second.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "protocol/session/action_packets.h"
#include "protocol/session/host_link_packets.h"
#include "service/host/relay_pair_test_util.h"

namespace app {
namespace {

class session_link_relay_test : public test::relay_pair_test_t {};

TEST_F(session_link_relay_test, both_hosts_report_the_link_and_the_controlled_one_its_figures) {
  in_session([&](ipc_namespace_t&, test::relay_frontend_t& frontend) {
    // The connect step told the route once; the running session tells it again.
    auto route = frontend.link.next<peer_connection_packet_t>(20000);
    ASSERT_TRUE(route) << caller_->log();
    EXPECT_NE(route->route_kind, peer_connection_packet_t::route_none);
    EXPECT_FALSE(route->cipher.empty());
    // The controlled side's figures, read in the mode the loop set.
    EXPECT_TRUE(test::log_shows_on_fiber(
        *peer_, "The link's figures go to the session process every second", 20000))
        << peer_->log();
    EXPECT_TRUE(test::log_shows_on_fiber(*peer_, "send buffer mode 1, factor 0.75", 1000))
        << peer_->log();
    frontend.link.socket().close();
    ASSERT_TRUE(test::log_shows_on_fiber(*caller_, "The outgoing session ended", 20000))
        << caller_->log();
  });
  // Both send buffers limit their blocks from the session's start.
  for (const auto* service : {caller_.get(), peer_.get()}) {
    EXPECT_NE(service->log().find("send buffer level 0: block limit 8192"), std::string::npos)
        << service->log();
  }
  // The controlling side has no figures to report.
  EXPECT_EQ(caller_->log().find("The link's figures go to"), std::string::npos) << caller_->log();
  EXPECT_EQ(caller_->log().find("send buffer mode"), std::string::npos) << caller_->log();
}

// The frontend names a folder but records nothing from the start; it starts
// a recording while the session runs and stops it again.
TEST_F(session_link_relay_test, a_frontend_starts_and_stops_a_recording_of_its_running_session) {
  const std::filesystem::path folder = root_ / "recordings";
  in_session(
      [&](ipc_namespace_t&, test::relay_frontend_t& frontend) {
        ASSERT_TRUE(test::log_shows_on_fiber(
            *caller_, "The session may be recorded when the frontend asks", 20000))
            << caller_->log();
        EXPECT_TRUE(std::filesystem::is_directory(folder));
        ASSERT_TRUE(result_is_success(frontend.link.writer().send(
            session_action_packet_t(session_action_packet_t::kind_recording_started))));
        EXPECT_TRUE(
            test::log_shows_on_fiber(*caller_, "The frontend asks to start recording", 20000))
            << caller_->log();
        ASSERT_TRUE(result_is_success(frontend.link.writer().send(
            session_action_packet_t(session_action_packet_t::kind_recording_stopped))));
        EXPECT_TRUE(test::log_shows_on_fiber(*caller_, "The frontend stops the recording", 20000))
            << caller_->log();
        frontend.link.socket().close();
        EXPECT_TRUE(test::log_shows_on_fiber(*caller_, "The outgoing session ended", 20000))
            << caller_->log();
      },
      folder.string());
  // The recording was waiting, and the setting allows it.
  EXPECT_EQ(caller_->log().find("No recording waits to start"), std::string::npos)
      << caller_->log();
  EXPECT_EQ(caller_->log().find("Session recording is switched off"), std::string::npos)
      << caller_->log();
}

}  // namespace
}  // namespace app
