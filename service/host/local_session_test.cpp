#include "service/host/local_session.h"

#include <gtest/gtest.h>

#include "channels/recording/screen_recording_service.h"
#include "fiber/core_msgs.h"
#include "fiber/test_helpers.h"
#include "protocol/service/screen_recording_packets.h"
#include "protocol/session/setup_packets.h"
#include "service/host/fake_session_process_test_util.h"
#include "service/host/session_host.h"

namespace app {
namespace {

// Sends the session one command once it runs, then ends it.
class fake_recordings_t : public i_recording_sessions_t {
 public:
  void session_started(std::uint32_t uid, bool terminal, i_capture_host_t& host) override {
    started.push_back({uid, terminal});
    host.post_send_packet(recording_packet_ref_t(new screen_recording_packet_t(10)));
    fiber::post(fiber::current(), fiber::msg_ref_t(new fiber::quit_msg_t()));
  }
  void session_ended(std::uint32_t uid) override { ended.push_back(uid); }

  std::vector<std::pair<std::uint32_t, bool>> started;
  std::vector<std::uint32_t> ended;
};

TEST(local_session, the_users_process_is_logged_on_and_the_recording_service_gets_the_host) {
  struct case_t {
    const char* what;
    std::vector<std::int32_t> pids;
    std::uint32_t mode;
    bool runs;
    std::uint32_t credential_kind;
  };
  const case_t cases[] = {
      {"first start", {321}, 1, true, session_credential_t::kind_named_profile},
      {"a terminal user's", {321}, 2, true, session_credential_t::kind_named_profile},
      // A second start runs without the unattended profile.
      {"second start", {0, 321}, 1, true, session_credential_t::kind_none},
      {"no start", {0, 0}, 1, false, 0},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    fiber::test::run_in_fiber([&] {
      test::fake_services_t services;
      test::fake_steps_t steps;
      test::scripted_process_t process;
      test::answer_handshake(process);
      host_request_t request;
      request.session_type = 0x111;
      session_host_t host(services, steps, request);
      no_peer_link_t peer;
      host.bind(session_kind_recording, &peer, &process);
      test::fake_env_t env(process);
      env.start_pids = c.pids;
      fake_recordings_t recordings;
      local_session_request_t local;
      local.mode = c.mode;
      local.uid = 1000;
      local.capabilities.bits = 0x5;
      run_local_session(host, env, local, &recordings);

      EXPECT_EQ(env.starts.size(), c.pids.size());
      EXPECT_EQ(host.peer_version(), 4u);
      EXPECT_EQ(host.peer_capabilities().bits, 0x5u);
      EXPECT_TRUE(host.control_sent());
      const std::vector<std::uint8_t> ids = test::ids_of(process.sent);
      if (!c.runs) {
        EXPECT_TRUE(ids.empty());
        EXPECT_TRUE(recordings.started.empty());
        return;
      }
      // The handshake, the logon, the session's start, the recording command.
      EXPECT_EQ(ids, (std::vector<std::uint8_t>{0xa1, 0x02, 0x2c, 0x10, 0x0d, 0x17, 0x7b}));
      const auto logon = process.sent[4].as<session_credential_packet_t>();
      EXPECT_EQ(logon->mode, 2);
      EXPECT_EQ(logon->features, 0x111u);
      EXPECT_EQ(logon->credential.kind(), c.credential_kind);
      if (c.credential_kind == session_credential_t::kind_named_profile) {
        EXPECT_EQ(logon->credential.profile_name(), base::string_t(unattended_profile));
      }
      EXPECT_EQ(recordings.started,
                (std::vector<std::pair<std::uint32_t, bool>>{{1000, c.mode == 2}}));
      EXPECT_EQ(recordings.ended, (std::vector<std::uint32_t>{1000}));
    });
  }
}

}  // namespace
}  // namespace app
