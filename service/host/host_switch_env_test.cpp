// A switch of sides over a real session host: the relay's record of the
// peer decides, the process link is replaced, and a side that cannot bring
// up what it needs ends the session instead of leaving it half swapped.

#include "service/host/host_switch_env.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "base/files/temp_dir_test_util.h"
#include "fiber/core_msgs.h"
#include "fiber/test_helpers.h"
#include "protocol/peer/auth_packets.h"
#include "protocol/session/action_packets.h"
#include "protocol/session/setup_packets.h"
#include "service/host/host_test_util.h"
#include "service/host/session_process.h"
#include "service/host/session_recorder.h"
#include "service/security/security_test_util.h"

namespace app {
namespace {

// A machine whose backend does not start: the switch gets as far as asking.
// A frontend starts when `frontend_pid` is set.
class no_backend_env_t : public i_session_process_env_t {
 public:
  std::int32_t start_backend(std::uint32_t uid, bool) override {
    started_for.push_back(uid);
    return 0;
  }
  bool announce_session(std::uint32_t, std::uint32_t, const base::auto_blob_t&) override {
    return false;
  }
  bool connect(std::int32_t pid, std::uint32_t) override {
    connected_to.push_back(pid);
    return pid == frontend_pid && pid != 0;
  }
  void disconnect() override { ++disconnects; }
  std::int32_t backend_of(std::uint32_t) override { return 0; }
  void signal(std::int32_t, int) override {}
  bool sleep_ms(std::uint32_t) override { return true; }
  std::uint32_t console_uid() override { return 1000; }
  std::int32_t start_frontend(std::uint32_t uid) override {
    frontends_for.push_back(uid);
    return frontend_pid;
  }

  std::int32_t frontend_pid = 0;
  std::vector<std::uint32_t> started_for;
  std::vector<std::uint32_t> frontends_for;
  std::vector<std::int32_t> connected_to;
  int disconnects = 0;
};

template <class P>
void post_from(const void* source, P* packet) {
  fiber::post(fiber::current(), test::packet_msg<P>(source, packet));
}

struct outcome_t {
  bool go_on = false;
  std::vector<test::sent_packet_t> peer;
  std::vector<test::sent_packet_t> process;
  std::vector<std::uint32_t> started_for;
  std::vector<std::uint32_t> frontends_for;
  std::vector<std::int32_t> connected_to;
  int disconnects = 0;
  user_identity_t peer_identity;
  bool incoming = false;
  std::vector<std::uint8_t> peer_types_added;
  std::vector<std::uint8_t> peer_types_removed;
};

using attacher_t = host_switch_env_t::frontend_attacher_t;

// Runs one switch on a host of `kind`; `posts` are what arrives meanwhile.
template <class posts_t>
outcome_t run_switch(config::config_provider_t* store, bool controlled_now, attacher_t attacher,
                     posts_t posts, std::int32_t frontend_pid = 0) {
  outcome_t out;
  fiber::test::run_in_fiber([&] {
    test::fake_services_t services;
    services.store = store;
    test::fake_steps_t steps;
    test::fake_peer_link_t peer;
    peer.info.client_id = 1001;
    test::fake_process_link_t process;
    no_backend_env_t machine;
    machine.frontend_pid = frontend_pid;
    host_request_t request;
    request.session_type = 0x21;
    session_host_t host(services, steps, request);
    host.bind(controlled_now ? session_kind_incoming : session_kind_outgoing, &peer, &process);
    host.set_process_env(&machine);
    host.set_session_uid(1000);
    session_loop_env_t loop;
    loop.incoming = controlled_now;
    host_switch_env_t env(host, loop, std::move(attacher));
    posts(peer, process);
    // Bounds every wait: nothing more to receive after what the test posted.
    fiber::post(fiber::current(), fiber::msg_ref_t(new fiber::quit_msg_t()));
    switch_sides_t sw(env, 0x21);
    out.go_on = controlled_now ? sw.on_peer_request(true) : sw.start();
    out.peer = peer.pushed;
    out.process = process.sent;
    out.started_for = machine.started_for;
    out.frontends_for = machine.frontends_for;
    out.connected_to = machine.connected_to;
    out.disconnects = machine.disconnects;
    out.peer_identity = host.peer_identity();
    out.incoming = loop.incoming;
    for (const auto& type : peer.types) out.peer_types_added.push_back(type.first);
    out.peer_types_removed = peer.removed_types;
  });
  return out;
}

class host_switch_env_test : public test::security_store_test {};

TEST_F(host_switch_env_test, the_relay_record_decides_whether_the_peer_may_take_over) {
  struct row_t {
    const char* acl;  // null: list off
    std::uint32_t hello_id;
    bool swapped;
  };
  const row_t rows[] = {
      {"1001:1", 1001, true},
      // The hello's claim counts for nothing: the relay says 1001.
      {"2002:1", 2002, false},
      {nullptr, 1001, true},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.acl ? row.acl : "off");
    set(config::config_location_system, "tq.security.acl_enabled", row.acl ? "true" : "false");
    if (row.acl) set(config::config_location_system, "tq.security.acl_list", row.acl);
    const outcome_t out = run_switch(&store_, false, {}, [&](auto& peer, auto&) {
      user_identity_t claimed;
      claimed.client_id = row.hello_id;
      claimed.alias = "peer";
      post_from(&peer.source_tag,
                new session_request_packet_t(claimed, 1, capabilities_t(), string_map_t(), 0x21, 0,
                                             base::string_t()));
    });
    ASSERT_FALSE(out.peer.empty());
    EXPECT_EQ(out.peer[0].id(), 0x18);
    EXPECT_EQ(out.peer[0].as<session_packet_18_t>()->kind, 1u);
    // No backend starts here, so even an allowed switch ends the session.
    EXPECT_FALSE(out.go_on);
    if (row.swapped) {
      ASSERT_FALSE(out.process.empty());
      EXPECT_EQ(out.process[0].id(), 0x0b);
      EXPECT_EQ(out.process[0].as<session_result_packet_t>()->result,
                result_t::from_desk_rt_code(9));
      EXPECT_EQ(out.disconnects, 1);
      EXPECT_EQ(out.started_for, (std::vector<std::uint32_t>{1000}));
      EXPECT_EQ(out.peer_identity.client_id, row.hello_id);
      // File transfer is decoded again on the side that becomes controlled.
      EXPECT_EQ(out.peer_types_added, (std::vector<std::uint8_t>{0x28, 0x29}));
      EXPECT_TRUE(out.peer_identity.flags & user_identity_t::flag_verified);
    } else {
      EXPECT_EQ(out.disconnects, 0);
      EXPECT_TRUE(out.started_for.empty());
    }
  }
}

TEST_F(host_switch_env_test, an_empty_receive_while_waiting_for_the_hello_ends_the_switch) {
  const outcome_t out = run_switch(&store_, false, {}, [](auto&, auto&) {});
  EXPECT_FALSE(out.go_on);
  EXPECT_EQ(out.disconnects, 0);
  EXPECT_TRUE(out.started_for.empty());
}

TEST_F(host_switch_env_test, the_side_that_becomes_controlling_needs_a_frontend) {
  // None: the session ends with an IPC error after the process was told; no
  // hello goes out.
  const outcome_t none = run_switch(&store_, true, {}, [](auto&, auto&) {});
  EXPECT_FALSE(none.go_on);
  ASSERT_FALSE(none.process.empty());
  EXPECT_EQ(none.process[0].id(), 0x17);
  EXPECT_EQ(none.disconnects, 1);
  EXPECT_EQ(none.frontends_for, (std::vector<std::uint32_t>{1000}));
  EXPECT_TRUE(none.connected_to.empty());
  ASSERT_EQ(test::ids_of(none.peer), (std::vector<std::uint8_t>{0x02}));
  EXPECT_EQ(none.peer[0].as<session_packet_02_b_t>()->reason,
            result_t::from_desk_rt_code(desk_rt_ipc_error));
  EXPECT_FALSE(none.incoming);

  // One that answers ready: the hello goes to the peer and the session goes on.
  int attached = 0;
  const outcome_t frontend = run_switch(
      &store_, true,
      [&](session_host_t&) {
        ++attached;
        return true;
      },
      [](auto&, auto& process) {
        post_from(&process.source_tag,
                  new connect_request_packet_t(tqnet::net_address_t(), user_identity_t(),
                                               connect_request_packet_t::kind_session, 0, 0x7d,
                                               base::auto_blob_t(), 0, base::string_t()));
        post_from(&process.source_tag, new outgoing_recording_packet_t(false, base::string_t()));
      });
  EXPECT_TRUE(frontend.go_on);
  EXPECT_EQ(attached, 1);
  ASSERT_FALSE(frontend.peer.empty());
  EXPECT_EQ(frontend.peer[0].id(), 0x00);
  EXPECT_EQ(frontend.peer[0].as<session_request_packet_t>()->session_kind, 0x21u);
}

TEST_F(host_switch_env_test,
       a_launched_frontend_is_connected_told_the_peer_and_named_in_the_hello) {
  using connect_msg_t = tqnet::packet_endpoint_t::connect_msg_t;
  const outcome_t out = run_switch(
      &store_, true, {},
      [](auto&, auto& process) {
        fiber::post(fiber::current(), fiber::msg_ref_t(new connect_msg_t(&process.end)));
        user_identity_t me;
        me.client_id = 77;
        me.alias = "frontend-user";
        post_from(&process.source_tag,
                  new connect_request_packet_t(tqnet::net_address_t(), me,
                                               connect_request_packet_t::kind_session, 0, 0x7d,
                                               base::auto_blob_t(), 0, base::string_t()));
        post_from(&process.source_tag, new outgoing_recording_packet_t(false, base::string_t()));
      },
      4242);
  EXPECT_TRUE(out.go_on);
  EXPECT_FALSE(out.incoming);
  EXPECT_EQ(out.frontends_for, (std::vector<std::uint32_t>{1000}));
  EXPECT_EQ(out.connected_to, (std::vector<std::int32_t>{4242}));
  // The side that becomes controlling decodes no file-transfer packets.
  EXPECT_EQ(out.peer_types_removed, (std::vector<std::uint8_t>{0x28, 0x29}));
  EXPECT_TRUE(out.peer_types_added.empty());
  // The old process is told to give up, the frontend learns who the peer is
  // and, once ready, the session state.
  ASSERT_EQ(test::ids_of(out.process), (std::vector<std::uint8_t>{0x17, 0x01, 0x4e}));
  // The hello names the frontend's user, not the host's own record.
  ASSERT_FALSE(out.peer.empty());
  EXPECT_EQ(out.peer[0].id(), 0x00);
  const auto hello = out.peer[0].as<session_request_packet_t>();
  EXPECT_EQ(hello->identity.alias, "frontend-user");
  EXPECT_EQ(hello->identity.client_id, 77u);
}

// Either side of a switch ends the session's recording: its file belongs
// to the side it recorded from.
TEST_F(host_switch_env_test, a_switch_of_sides_closes_the_sessions_recording) {
  for (const bool controlled_now : {true, false}) {
    SCOPED_TRACE(controlled_now);
    base::test::temp_dir_t dir;
    fiber::test::run_in_fiber([&] {
      test::fake_host_t fake(controlled_now ? session_kind_incoming : session_kind_outgoing);
      session_host_t& host = fake.host;
      host.set_session_uid(static_cast<std::int32_t>(::geteuid()));
      const std::unique_ptr<session_recorder_t> recorder =
          host.start_session_recording((dir.path() + "/recordings").c_str(), controlled_now);
      ASSERT_TRUE(recorder);
      ASSERT_FALSE(recorder->waiting_to_start());
      session_loop_env_t loop;
      loop.incoming = controlled_now;
      loop.recorder = recorder.get();
      host_switch_env_t env(host, loop);
      env.close_recording();
      EXPECT_TRUE(recorder->waiting_to_start());
    });
  }
}

// The new process's block-limit reports are numbered from 0 again.
TEST_F(host_switch_env_test, a_new_process_link_numbers_its_block_limit_reports_anew) {
  fiber::test::run_in_fiber([&] {
    test::fake_host_t fake(session_kind_incoming);
    session_loop_env_t loop;
    loop.block_reports = 5;
    host_switch_env_t env(fake.host, loop);
    env.close_process_link();
    EXPECT_EQ(loop.block_reports, 0);
  });
}

}  // namespace
}  // namespace app
