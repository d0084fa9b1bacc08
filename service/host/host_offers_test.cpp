#include <gtest/gtest.h>

#include "fiber/test_helpers.h"
#include "protocol/peer/desktop_packets.h"
#include "protocol/records/permission.h"
#include "protocol/service/link_packets.h"
#include "protocol/service/role_packets.h"
#include "protocol/session/action_packets.h"
#include "service/host/host_test_util.h"

namespace app {
namespace {

struct rig_t {
  test::memory_store_t store;
  test::fake_services_t services;
  test::fake_steps_t steps;
  test::fake_peer_link_t peer;
  test::fake_process_link_t process;
  std::unique_ptr<session_host_t> host;

  rig_t() {
    services.store = &store.store;
    host = std::make_unique<session_host_t>(services, steps, host_request_t{});
    host->bind(session_kind_incoming, &peer, &process);
    host->set_session_uid(1000);
  }
};

TEST(host_permissions, the_chosen_permissions_answer_the_session_processs_request) {
  fiber::test::run_in_fiber([] {
    rig_t r;
    // Asked before anything was chosen: an empty answer.
    r.host->on_permissions_packet(session_permissions_packet_t(2));
    auto empty = r.process.sent.at(0).as<session_permissions_packet_t>();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->kind, 3);
    EXPECT_EQ(empty->entries.count(), 0u);

    permission_profile_t profile;
    profile.name = "p";
    profile.password_hash_text = "aabb";
    session_permissions_packet_t chosen(0);
    chosen.set(permission_clipboard, permission_allowed);
    chosen.set(permission_audio, 0);
    chosen.profile_text = profile.to_text();
    r.host->on_permissions_packet(chosen);
    EXPECT_EQ(r.process.sent.size(), 1u);  // kind 0 is only kept
    r.host->on_permissions_packet(session_permissions_packet_t(2));
    auto answer = r.process.sent.at(1).as<session_permissions_packet_t>();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, 3);
    ASSERT_EQ(answer->entries.count(), 2u);
    EXPECT_EQ(answer->find(permission_clipboard)->state, permission_allowed);
    permission_profile_t back;
    ASSERT_TRUE(answer->profile(back));
    EXPECT_EQ(back.name, base::string_t("p"));
    EXPECT_TRUE(back.password_hash_text.empty());
    // Other kinds change nothing.
    r.host->on_permissions_packet(session_permissions_packet_t(1));
    EXPECT_EQ(r.process.sent.size(), 2u);
  });
}

TEST(host_offers, state_script_and_action_texts_reach_their_processes) {
  fiber::test::run_in_fiber([] {
    rig_t r;
    r.host->send_state(1);
    ASSERT_EQ(r.peer.pushed.size(), 1u);
    EXPECT_EQ(r.peer.pushed[0].queue, 1u);
    auto state = r.peer.pushed[0].as<session_packet_14_b_t>();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->kind, 3);
    EXPECT_TRUE(state->flag);
    EXPECT_EQ(test::ids_of(r.process.sent), (std::vector<std::uint8_t>{0x4e}));

    r.host->forward_action_text("hello");
    ASSERT_EQ(r.services.to_processes.size(), 1u);
    EXPECT_EQ(r.services.to_processes[0].role, session_host_t::control_role);
    EXPECT_EQ(r.services.to_processes[0].sub_id, 1000u);
    auto notice = r.services.to_processes[0].packet.as<service_packet_1d_t>();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->kind, 1u);
    EXPECT_EQ(notice->text, base::string_t("hello"));

    // A script for the frontend leaves no process here to stop.
    EXPECT_TRUE(r.host->run_script("echo", false, 1));
    auto script = r.services.to_processes[1].packet.as<tunnel_script_packet_t>();
    ASSERT_TRUE(script);
    EXPECT_EQ(r.services.to_processes[1].role, session_host_t::frontend_role);
    EXPECT_EQ(script->fiber, r.host->session_id());
    EXPECT_FALSE(r.host->stop_script());
  });
}

TEST(host_offers, posts_reach_only_a_running_host) {
  test::memory_store_t store;
  test::fake_services_t services;
  services.store = &store.store;
  test::fake_steps_t steps;
  fiber::test::run_in_fiber([&] {
    session_host_t host(services, steps, host_request_t{});
    EXPECT_FALSE(host.running());
    host.post_send_packet(base::auto_acquire_t<tqnet::packet_t>(new session_packet_4e_t(true)));
    EXPECT_TRUE(fiber::test::drain_mailbox(fiber::current()).empty());
    host.bind(session_kind_incoming, nullptr, nullptr);
    EXPECT_EQ(host.session_id(), fiber::current()->id());
    host.post_send_packet(base::auto_acquire_t<tqnet::packet_t>(new session_packet_4e_t(true)));
    EXPECT_EQ(fiber::test::drain_mailbox(fiber::current()),
              (std::vector<std::string>{"send_packet_msg_t"}));
  });
}

}  // namespace
}  // namespace app
