// The real frontend of a user who consented, with a session to a real peer
// through the test relay: the usage events of its process and its session
// go through the caller's service, which batches them as the relay's
// configuration asks and sends the batch over its relay connection when it
// stops.

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/client/role_process_test_util.h"
#include "service/host/relay_pair_test_util.h"

namespace app {
namespace {

constexpr int telemetry_request = 0x40;
constexpr std::uint8_t kind_hello = 1;
constexpr std::uint8_t kind_batch = 2;

// The caller's 0x40 frames of one kind (tag, type, revision, request id,
// kind, ...).
std::vector<::testing::frame_record_t> telemetry_frames(const ::testing::test_relay_t& relay,
                                                        std::uint8_t kind) {
  std::vector<::testing::frame_record_t> out;
  for (const auto& frame : relay.frames()) {
    if (frame.from_client && frame.type == telemetry_request && frame.raw.size() > 8 &&
        frame.raw[8] == kind) {
      out.push_back(frame);
    }
  }
  return out;
}

// The relay's configuration for the hello of `frame`: categories 3 (feature
// uses) and 4 (the frontend's start and end) at level 1, for every consent.
::testing::bytes_t configuration_for(const ::testing::frame_record_t& frame) {
  ::testing::bytes_t reply = {0x41, 0x00};
  const auto add = [&reply](const ::testing::bytes_t& bytes) {
    reply.insert(reply.end(), bytes.begin(), bytes.end());
  };
  add(::testing::bytes_t(frame.raw.begin() + 4, frame.raw.begin() + 8));  // the request id
  add({0x01, 0x03});                          // result, kind configuration
  add({0x00, 0, 0, 0, 0});                    // configuration byte, u32 not used
  add({0x00, 0x02});                          // two entries
  add({0x01, 0x03, 0x00, 0x01, 0, 0, 0, 0});  // category 3, level 1, mask 0
  add({0x01, 0x04, 0x00, 0x01, 0, 0, 0, 0});  // category 4, the same
  return reply;
}

class usage_relay_test : public test::relay_pair_test_t {};

TEST_F(usage_relay_test, a_consenting_users_session_events_reach_the_relay_in_a_batch) {
  ASSERT_NO_FATAL_FAILURE(start_both("tq.features.telemetry=true\n"));
  std::uint32_t caller_id = 0;
  for (const auto& client : relay_->clients())
    if (client.online && client.id != 0 && client.id != peer_id_) caller_id = client.id;
  ASSERT_NE(caller_id, 0u);
  test::prepare_process_root(root_);
  // The user's consent, as the settings page stores it.
  std::filesystem::create_directories(root_ / "etc/korvane");
  std::ofstream(root_ / "etc/korvane/user.conf", std::ios::app) << "tq.telemetry.consent=0,0,1,1\n";

  const int input = password_input();
  test::role_process_t frontend(
      root_.string(), prefix_.c_str(),
      {"--frontend", "--headless-connect", std::to_string(peer_id_), "--password-stdin"}, input);
  ::close(input);
  // The consent makes the service say hello (again); every hello is
  // answered, so the last one leaves the telemetry configured.
  ASSERT_TRUE(caller_->log_shows("Telemetry consented: hello", 20000)) << caller_->log();
  ASSERT_TRUE(caller_->log_shows("The frontend is ready; the session runs", 20000))
      << caller_->log();
  std::size_t answered = 0;
  for (const auto& hello : telemetry_frames(*relay_, kind_hello)) {
    ASSERT_TRUE(relay_->send_to_client(caller_id, configuration_for(hello)));
    ++answered;
  }
  ASSERT_GT(answered, 0u);
  ASSERT_TRUE(caller_->log_shows("Telemetry configuration with 2 entries", 20000))
      << caller_->log();
  EXPECT_TRUE(telemetry_frames(*relay_, kind_batch).empty());

  // The frontend stops with its session open, then the service stops.
  frontend.signal(SIGTERM);
  EXPECT_EQ(frontend.wait_exit(20000), 0) << caller_->log();
  caller_->terminate();
  EXPECT_EQ(caller_->wait_exit(10000), 0) << caller_->log();
  caller_.reset();

  std::string batches;
  for (const auto& batch : telemetry_frames(*relay_, kind_batch))
    batches.append(batch.raw.begin(), batch.raw.end());
  ASSERT_FALSE(batches.empty());
  EXPECT_NE(batches.find("session_settings"), std::string::npos);
  EXPECT_NE(batches.find("\"featflag\":\""), std::string::npos);
  EXPECT_NE(batches.find("Frontend"), std::string::npos);
  EXPECT_NE(batches.find("logoff"), std::string::npos);
}

}  // namespace
}  // namespace app
