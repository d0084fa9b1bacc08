#include "service/host/session_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>

#include "fiber/core_msgs.h"
#include "fiber/test_helpers.h"
#include "protocol/peer/auth_packets.h"
#include "protocol/session/action_packets.h"
#include "protocol/session/host_link_packets.h"
#include "protocol/session/session_ticket_packets.h"
#include "protocol/session/setup_packets.h"
#include "service/host/fake_session_process_test_util.h"
#include "service/host/host_test_util.h"
#include "service/host/scripted_links_test_util.h"

namespace app {
namespace {

using test::deliver;
using test::scripted_peer_t;
using test::scripted_process_t;

using test::answer_handshake;
using test::fake_env_t;

class session_process_test : public ::testing::Test {
 protected:
  template <class F>
  void with_host(F body) {
    fiber::test::run_in_fiber([&] {
      scripted_peer_t peer;
      peer.info.fingerprint = base::auto_blob_t::from_hex("a1a2a3");
      scripted_process_t process;
      host_request_t request;
      request.session_type = 0x3d;
      session_host_t host(services_, steps_, request);
      host.bind(session_kind_incoming, &peer, &process);
      host.set_session_uid(1000);
      host.set_peer_version(4);
      fake_env_t env(process);
      body(host, env, peer, process);
    });
  }

  test::fake_services_t services_;
  test::fake_steps_t steps_;
};

TEST_F(session_process_test, the_start_handshake_runs_in_order) {
  with_host([](session_host_t& host, fake_env_t& env, scripted_peer_t& peer,
               scripted_process_t& process) {
    answer_handshake(process);
    peer.flags = tqnet::connection_flags_t(0x03);
    ASSERT_TRUE(new_session_process(host, env, false));
    EXPECT_EQ(env.starts, (std::vector<std::pair<std::uint32_t, bool>>{{1000, false}}));
    EXPECT_EQ(env.connects, (std::vector<std::int32_t>{321}));
    // The ticket the backend was told of, session info, the permissions
    // answer, the peer connection.
    EXPECT_EQ(test::ids_of(process.sent), (std::vector<std::uint8_t>{0xa1, 0x02, 0x2c, 0x10}));
    ASSERT_EQ(env.announced.size(), 1u);
    EXPECT_EQ(env.announced[0].first, 1000u);
    const auto ticket = process.sent[0].as<session_ticket_packet_t>();
    EXPECT_EQ(ticket->secret.size(), session_secret_size);
    EXPECT_EQ(ticket->secret.to_hex(), env.announced[0].second);
    // The session start carries what the connection agreed on.
    EXPECT_EQ(process.sent[1].as<session_start_packet_t>()->connection_flags,
              tqnet::connection_flags_t(0x03));
    EXPECT_EQ(process.sent[2].as<session_permissions_packet_t>()->kind,
              session_permissions_packet_t::kind_state_change);
    const auto connection = process.sent[3].as<peer_connection_packet_t>();
    EXPECT_EQ(connection->identity.to_hex(), base::string_t("a1a2a3"));
    // The route as the peer link has it.
    EXPECT_EQ(connection->route_kind, peer.route);
    EXPECT_EQ(connection->cipher, peer.cipher);
    // The process's capabilities went on to the peer and are kept.
    ASSERT_EQ(test::ids_of(peer.pushed), (std::vector<std::uint8_t>{0x20}));
    EXPECT_EQ(peer.pushed[0].as<session_capabilities_packet_t>()->capabilities.bits, 0x77u);
    EXPECT_EQ(host.local_capabilities().bits, 0x77u);
  });
}

TEST_F(session_process_test, a_failed_start_sends_nothing) {
  with_host([](session_host_t& host, fake_env_t& env, scripted_peer_t& peer,
               scripted_process_t& process) {
    env.start_pid = 0;
    EXPECT_FALSE(new_session_process(host, env, false));
    EXPECT_TRUE(process.sent.empty());
    EXPECT_TRUE(peer.pushed.empty());
  });
}

TEST_F(session_process_test, an_elevated_start_counts_once_its_backend_signals) {
  struct case_t {
    const char* what;
    bool event_opens;
    std::uint32_t signalled_at;
    std::int32_t start_pid;
    std::vector<std::pair<std::uint32_t, bool>> starts;
    bool connected;
    std::uint64_t slept_ms;
  };
  const std::uint64_t wait_ms = std::uint64_t{started_checks} * started_check_ms;
  const case_t cases[] = {
      {"signalled at once", true, 1, 321, {{1000, true}}, true, 0},
      {"signalled after 3 checks", true, 4, 321, {{1000, true}}, true, 3 * started_check_ms},
      // The normal start that follows is waited for on the same event.
      {"no signal for the elevated start",
       true,
       started_checks + 3,
       321,
       {{1000, true}, {1000, false}},
       true,
       wait_ms + started_check_ms},
      {"no signal at all", true, 0, 321, {{1000, true}, {1000, false}}, false, 2 * wait_ms},
      {"no event", false, 1, 321, {{1000, true}, {1000, false}}, false, 0},
      // The user's backend ran before: it was started long ago.
      {"a running backend", true, 0, 42, {{1000, true}}, true, 0},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    with_host([&](session_host_t& host, fake_env_t& env, scripted_peer_t& peer,
                  scripted_process_t& process) {
      answer_handshake(process);
      env.event_opens = c.event_opens;
      env.signalled_at = c.signalled_at;
      env.start_pid = c.start_pid;
      EXPECT_EQ(new_session_process(host, env, true), c.connected);
      EXPECT_EQ(env.starts, c.starts);
      // The event of the console user is open before anything starts.
      ASSERT_FALSE(env.steps.empty());
      EXPECT_EQ(env.steps[0], "watch 1000");
      EXPECT_EQ(env.slept_ms, c.slept_ms);
      if (c.connected) {
        EXPECT_EQ(env.connects, (std::vector<std::int32_t>{c.start_pid}));
      } else {
        EXPECT_TRUE(env.connects.empty());
        EXPECT_EQ(host.end_reason(), result_t::from_desk_rt_code(desk_rt_ipc_error));
        EXPECT_EQ(test::ids_of(peer.pushed), (std::vector<std::uint8_t>{0x02}));
      }
    });
  }
}

TEST_F(session_process_test, a_normal_start_waits_for_no_signal) {
  with_host(
      [](session_host_t& host, fake_env_t& env, scripted_peer_t&, scripted_process_t& process) {
        answer_handshake(process);
        env.signalled_at = 0;
        EXPECT_TRUE(new_session_process(host, env, false));
        EXPECT_EQ(env.steps, (std::vector<std::string>{"start"}));
        EXPECT_EQ(env.takes, 0u);
      });
}

TEST_F(session_process_test, a_backend_that_never_joins_the_service_gets_no_session_link) {
  struct case_t {
    std::uint32_t refusals;
    std::uint32_t quit_after_sleeps;
    bool connected;
    std::uint64_t slept_ms;
  };
  const case_t cases[] = {
      {announce_tries - 1, UINT32_MAX, true, (announce_tries - 1) * announce_retry_ms},
      {announce_tries, UINT32_MAX, false, announce_tries * announce_retry_ms},
      // A quit ends the wait at once.
      {announce_tries, 2, false, 3 * announce_retry_ms},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.refusals << " refusals, quit after " << c.quit_after_sleeps);
    with_host(
        [&](session_host_t& host, fake_env_t& env, scripted_peer_t&, scripted_process_t& process) {
          answer_handshake(process);
          env.announce_refusals = c.refusals;
          env.quit_after_sleeps = c.quit_after_sleeps;
          EXPECT_EQ(new_session_process(host, env, false), c.connected);
          EXPECT_EQ(env.slept_ms, c.slept_ms);
          EXPECT_EQ(env.connects.size(), c.connected ? 1u : 0u);
          if (!c.connected) {
            EXPECT_EQ(host.end_reason(), result_t::from_desk_rt_code(desk_rt_ipc_error));
            EXPECT_TRUE(process.sent.empty());
          }
        });
  }
}

TEST_F(session_process_test, stopping_kills_a_backend_that_does_not_end_in_ten_seconds) {
  struct case_t {
    std::uint32_t gone_after;
    std::uint32_t quit_after_sleeps;
    std::uint64_t slept_ms;
    std::vector<std::pair<std::int32_t, int>> signals;
  };
  const case_t cases[] = {
      {0, UINT32_MAX, 500, {}},
      {3, UINT32_MAX, 2000, {}},
      {UINT32_MAX, UINT32_MAX, 11000, {{42, SIGTERM}, {42, SIGKILL}}},
      // The service quits: no more waiting, the backend is signalled at once.
      {UINT32_MAX, 0, 500, {{42, SIGTERM}, {42, SIGKILL}}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::Message() << c.gone_after << ", quit after " << c.quit_after_sleeps);
    with_host([&](session_host_t& host, fake_env_t& env, scripted_peer_t&, scripted_process_t&) {
      env.gone_after = c.gone_after;
      env.quit_after_sleeps = c.quit_after_sleeps;
      stop_session_process(host, env, 1000);
      EXPECT_EQ(env.slept_ms, c.slept_ms);
      EXPECT_EQ(env.signals, c.signals);
    });
    // The quit request went to the user's backend.
    ASSERT_FALSE(services_.to_processes.empty());
    EXPECT_EQ(services_.to_processes.back().role, session_host_t::process_role);
    EXPECT_EQ(services_.to_processes.back().packet.id(), 0x28);
  }
}

TEST_F(session_process_test, a_replacement_waits_for_a_new_console_user) {
  with_host([](session_host_t& host, fake_env_t& env, scripted_peer_t& peer,
               scripted_process_t& process) {
    answer_handshake(process);
    peer.on_push = [&peer](const test::sent_packet_t& sent) {
      if (sent.id() == 0x18 && sent.as<session_packet_18_t>()->kind == 3) {
        deliver(peer.source(), new session_packet_18_t(4));
      }
    };
    env.gone_after = 0;             // the old backend is gone at once
    env.console_changes_after = 3;  // the fourth read sees a new user
    session_loop_env_t loop;
    loop.uid = 1000;
    loop.incoming = true;
    ASSERT_TRUE(restart_session_process(host, env, &loop, true, false));
    EXPECT_EQ(env.disconnects, 1);
    EXPECT_EQ(env.console_reads, 4u);
    EXPECT_EQ(host.session_uid(), 2000);
    EXPECT_EQ(loop.uid, 2000u);
    EXPECT_EQ(env.starts, (std::vector<std::pair<std::uint32_t, bool>>{{2000, false}}));
    // The handshake, then the restored start.
    EXPECT_EQ(test::ids_of(process.sent),
              (std::vector<std::uint8_t>{0xa1, 0x02, 0x2c, 0x10, 0x0d}));
    EXPECT_EQ(process.sent[4].as<session_credential_packet_t>()->mode, 4);
    ASSERT_EQ(env.announced.size(), 1u);
    EXPECT_EQ(env.announced[0].first, 2000u);
    EXPECT_FALSE(host.restarting());
    EXPECT_EQ(host.console_uid(), 2000u);

    // The next replacement waits for a change from the new user, who stays.
    const std::uint32_t reads = env.console_reads;
    EXPECT_FALSE(restart_session_process(host, env, &loop, true, false));
    EXPECT_EQ(env.console_reads - reads, console_checks);
    EXPECT_EQ(env.starts.size(), 1u);
  });
}

TEST_F(session_process_test, a_replacement_ends_when_the_console_user_stays_or_the_peer_errs) {
  with_host([](session_host_t& host, fake_env_t& env, scripted_peer_t&, scripted_process_t&) {
    env.gone_after = 0;
    session_loop_env_t loop;
    loop.uid = 1000;
    EXPECT_FALSE(restart_session_process(host, env, &loop, true, false));
    EXPECT_EQ(env.console_reads, console_checks);
    EXPECT_TRUE(env.starts.empty());
  });
  with_host([](session_host_t& host, fake_env_t& env, scripted_peer_t& peer,
               scripted_process_t& process) {
    answer_handshake(process);
    peer.on_push = [&peer](const test::sent_packet_t& sent) {
      if (sent.id() == 0x18 && sent.as<session_packet_18_t>()->kind == 3) {
        deliver(peer.source(), new session_packet_18_t(3));
      }
    };
    env.gone_after = 0;
    session_loop_env_t loop;
    loop.uid = 1000;
    EXPECT_FALSE(restart_session_process(host, env, &loop, false, false));
    EXPECT_EQ(host.end_reason(), result_t::from_desk_rt_code(desk_rt_ipc_error));
  });
  // A peer of version 1 never gets a replacement.
  with_host([](session_host_t& host, fake_env_t& env, scripted_peer_t&, scripted_process_t&) {
    host.set_peer_version(1);
    session_loop_env_t loop;
    EXPECT_FALSE(restart_session_process(host, env, &loop, false, false));
    EXPECT_EQ(env.disconnects, 0);
  });
}

TEST_F(session_process_test, messages_kept_through_the_waits_come_back_in_their_order) {
  with_host([](session_host_t& host, fake_env_t& env, scripted_peer_t&,
               scripted_process_t& process) {
    process.on_send = [&process](const test::sent_packet_t& sent) {
      if (sent.id() == 0x02) {
        deliver(process.source(), new session_action_packet_t(5));
        deliver(process.source(), new session_action_packet_t(6));
        deliver(process.source(),
                new session_permissions_packet_t(session_permissions_packet_t::kind_changed));
      } else if (sent.id() == 0x2c) {
        deliver(process.source(), new session_action_packet_t(7));
        deliver(process.source(), new session_packet_0c_t(user_identity_t(), capabilities_t(),
                                                          tqnet::connection_flags_t(),
                                                          tqnet::feature_word_t(), string_map_t()));
      }
    };
    ASSERT_TRUE(new_session_process(host, env, false));
    std::vector<std::uint32_t> kinds;
    fiber::post(fiber::current(), fiber::msg_ref_t(new fiber::quit_msg_t()));
    for (int i = 0; i < 10; ++i) {
      const fiber::msg_ref_t msg = fiber::receive(true);
      if (!msg) break;
      if (auto action = tqnet::packet_from<session_action_packet_t>(msg)) {
        kinds.push_back(action->kind);
      }
    }
    EXPECT_EQ(kinds, (std::vector<std::uint32_t>{5, 6, 7}));
  });
}

}  // namespace
}  // namespace app
