// A presented invitation token between two real services at the loopback
// test relay: A's user created invitations (in A's "user.conf"), the test
// is B's frontend and presents a token while A's session process waits for
// its user's answer. A's backend admits the token once: the same token
// again, and a token A made for another client, are refused.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/invitations/invitation_store.h"
#include "base/time/time_values.h"
#include "config/store/config_provider.h"
#include "config/store/config_test_util.h"
#include "config/store/file_layer.h"
#include "service/host/relay_pair_test_util.h"

namespace app {
namespace {

class invitation_admission_process_test : public test::relay_pair_test_t {
 protected:
  // A's machine asks its user about every session, so its session process
  // runs while the peer authenticates; both invitation switches are on.
  void start_machines() {
    relay_ = std::make_unique<::testing::test_relay_t>(
        std::vector<::testing::relay_instance_spec_t>{{"r1", "127.0.0.1", 0}});
    ASSERT_TRUE(relay_->running());
    peer_ = start_peer(*relay_, "--local-service", "tq.security.interactive_access=0\n",
                       {"KORVANE_INVITATION_SWITCHES=send,receive"});
    for (const auto& client : relay_->clients())
      if (client.online && client.id != 0) peer_id_ = client.id;
    ASSERT_NE(peer_id_, 0u);
    caller_ = start_caller(*relay_);
    for (const auto& client : relay_->clients())
      if (client.online && client.id != 0 && client.id != peer_id_) caller_id_ = client.id;
    ASSERT_NE(caller_id_, 0u);
  }
  void TearDown() override {
    relay_pair_test_t::TearDown();
    config_test::forget_file_mutex(user_conf());
  }
  // Where A's processes keep the user's settings: nobody is at this
  // machine's console, so the system data folder.
  std::string user_conf() const { return (root_ / "peer/etc/korvane/user.conf").string(); }
  // A's user creates them, as A's frontend would.
  void create(const std::vector<invitation_t>& invitations) {
    config::config_provider_t provider;
    provider.add_layer(
        config::config_location_user,
        std::make_unique<config::config_file_layer_t>(base::string_t(user_conf().c_str()), false));
    invitation_store_t store(&provider, nullptr);
    for (const invitation_t& invitation : invitations) store.add_created(invitation);
  }
  // B asks for a session with A and presents `token` once A's side has
  // begun; true when A let it in.
  bool present(ipc_namespace_t& ns, const base::auto_blob_t& token) {
    test::relay_frontend_t frontend(ns);
    frontend.link.keep_other_messages();
    EXPECT_TRUE(
        frontend.ask(connect_request_packet_t::kind_session, tqnet::net_address_t(peer_id_)));
    frontend.expect_connected(peer_id_);
    auto begins = frontend.link.next<session_packet_14_t>(15000);
    EXPECT_TRUE(begins) << caller_->log();
    if (!begins) return false;
    EXPECT_EQ(begins->step, 1);
    EXPECT_TRUE(result_is_success(
        frontend.link.writer().send(session_packet_15_t(session_packet_15_t::kind_logon, token))));
    fiber::msg_ref_t outcome;
    fiber::timer_t timer;
    timer.start(30000);
    bool accepted = false;
    fiber::wait_for(
        [&](const fiber::msg_ref_t& msg) {
          if (tqnet::packet_from<session_packet_01_t>(msg, &frontend.link.socket())) {
            accepted = true;
            return fiber::step_t::done;
          }
          if (tqnet::packet_from<session_result_packet_t>(msg, &frontend.link.socket()))
            return fiber::step_t::done;
          return fiber::step_t::set_aside;
        },
        &timer);
    frontend.link.socket().close();
    return accepted;
  }

  std::uint32_t caller_id_ = 0;
};

TEST_F(invitation_admission_process_test, a_created_token_admits_its_peer_once) {
  ASSERT_NO_FATAL_FAILURE(start_machines());
  const std::uint64_t hour_from_now = base::wall_clock_us() + 3600ull * 1000000;
  invitation_t for_b(caller_id_, {}, hour_from_now);
  invitation_t for_someone_else(caller_id_ + 1000, {}, hour_from_now);
  for_b.ensure_token();
  for_someone_else.ensure_token();
  create({for_b, for_someone_else});

  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t ns;
    ASSERT_TRUE(join_as_frontend(ns));
    // A token A made for another client: B is not let in by it.
    EXPECT_FALSE(present(ns, for_someone_else.token)) << peer_->log();
    EXPECT_TRUE(test::log_shows_on_fiber(*peer_, "The session process refused the invitation"))
        << peer_->log();
    // B's own token admits B, once.
    EXPECT_TRUE(present(ns, for_b.token)) << peer_->log() << caller_->log();
    EXPECT_TRUE(test::log_shows_on_fiber(*peer_, "The session process accepted the invitation"))
        << peer_->log();
    const int refusals = log_occurrences(*peer_, "The session process refused the invitation");
    EXPECT_FALSE(present(ns, for_b.token)) << peer_->log();
    for (int i = 0;
         i < 500 &&
         log_occurrences(*peer_, "The session process refused the invitation") <= refusals;
         ++i)
      fiber::sleep(20);
    EXPECT_GT(log_occurrences(*peer_, "The session process refused the invitation"), refusals);
    ns.unregister_self();
  });
  // Neither service logged a token.
  for (const auto* service : {caller_.get(), peer_.get()}) {
    EXPECT_EQ(service->log().find(for_b.token.to_hex().c_str()), std::string::npos);
  }
}

}  // namespace
}  // namespace app
