// Two real services through the loopback test relay: the test is the
// frontend of the calling one over a real IPC link, the other one asks for
// its password. The calling service connects, relays the dialogue between
// its frontend and the peer, and reports the peer as the frontend expects.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/ipc/ipc_role.h"
#include "base/error/result_codes.h"
#include "protocol/peer/password_answer_test_util.h"
#include "protocol/session/action_packets.h"
#include "protocol/session/host_link_packets.h"
#include "protocol/session/setup_packets.h"
#include "service/core/network_connection_test_util.h"
#include "service/core/service_process_test_util.h"
#include "service/host/relay_pair_test_util.h"
#include "testing/test_relay.h"

namespace app {
namespace {

using test::service_link_t;
using test::service_process_t;

using frontend_t = test::relay_frontend_t;

class outgoing_relay_test : public test::relay_pair_test_t {
 protected:
  // Runs `body` on a fiber in a namespace joined to the calling service as
  // its frontend.
  void as_frontend(const std::function<void(ipc_namespace_t&)>& body) {
    tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
      ipc_namespace_t ns;
      ASSERT_TRUE(join_as_frontend(ns));
      body(ns);
      ns.unregister_self();
    });
  }
};

// Asks for the peer and takes the connect steps every kind sees first.
void connect(frontend_t& frontend, std::uint32_t kind, std::uint32_t peer_id) {
  ASSERT_TRUE(frontend.ask(kind, tqnet::net_address_t(peer_id)));
  frontend.expect_connected(peer_id);
}

TEST_F(outgoing_relay_test, a_frontend_reaches_the_peer_and_logs_on_with_its_password) {
  ASSERT_NO_FATAL_FAILURE(start_both());
  test::digest_bytes_t wrong = vector_.stored_hash;
  wrong[0] ^= 1;
  struct row_t {
    const char* name;
    bool right_password;
  };
  for (const row_t& row : {row_t{"the right password", true}, row_t{"a wrong one", false}}) {
    SCOPED_TRACE(row.name);
    as_frontend([&](ipc_namespace_t& ns) {
      frontend_t frontend(ns);
      ASSERT_NO_FATAL_FAILURE(connect(frontend, connect_request_packet_t::kind_session, peer_id_));
      auto begins = frontend.link.next<session_packet_14_t>();
      ASSERT_TRUE(begins);
      EXPECT_EQ(begins->step, 1);
      // The peer allows three attempts; each gets a fresh challenge.
      for (int attempt = 0; attempt < (row.right_password ? 1 : 3); ++attempt) {
        auto prompt = frontend.link.next<auth_state_packet_t>();
        ASSERT_TRUE(prompt) << attempt;
        EXPECT_EQ(prompt->kind, auth_state_packet_t::kind_password);
        ASSERT_EQ(prompt->first_blob.size(), 8u);
        EXPECT_GT(prompt->connection_data.size(), 0u);
        const std::vector<std::uint8_t> challenge(
            prompt->first_blob.data(), prompt->first_blob.data() + prompt->first_blob.size());
        const test::digest_bytes_t digest = test::password_answer_of(
            row.right_password ? vector_.stored_hash : wrong, challenge, vector_.nonce);
        ASSERT_TRUE(result_is_success(frontend.link.writer().send(
            password_answer_packet_t(base::auto_blob_t(vector_.nonce.data(), 8),
                                     base::auto_blob_t(digest.data(), 32), false))));
      }
      if (row.right_password) {
        auto accepted = frontend.link.next<session_packet_01_t>();
        ASSERT_TRUE(accepted);
        // Version 4 on both sides: 2 + 4.
        EXPECT_EQ(accepted->peer_flags, 6u);
        EXPECT_EQ(accepted->identity.client_id, 0u);
        ASSERT_TRUE(
            result_is_success(frontend.link.writer().send(outgoing_recording_packet_t(false, ""))));
        // The peer's service hands the session to the backend it started.
        EXPECT_TRUE(peer_->log_shows("session link accepted")) << peer_->log();
      } else {
        auto ended = frontend.link.next<session_result_packet_t>();
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->result, result_t::from_desk_rt_code(desk_rt_auth_failed));
      }
      frontend.link.socket().close();
      if (row.right_password) {
        // The session's end reaches the peer's backend, which then ends.
        EXPECT_TRUE(peer_->log_shows("backend shutting down", 20000)) << peer_->log();
      }
    });
  }
  EXPECT_TRUE(caller_->log_shows("The peer accepted the session")) << caller_->log();
  EXPECT_TRUE(peer_->log_shows("The peer proved the password of profile _unattended_access"))
      << peer_->log();
}

TEST_F(outgoing_relay_test, a_peer_information_request_describes_the_peer_or_answers_empty) {
  ASSERT_NO_FATAL_FAILURE(start_both());
  as_frontend([&](ipc_namespace_t& ns) {
    {
      frontend_t frontend(ns);
      ASSERT_NO_FATAL_FAILURE(connect(frontend, connect_request_packet_t::kind_describe, peer_id_));
      // Nothing more: no authentication, no peer information of its own.
      EXPECT_FALSE(frontend.link.next<session_packet_01_t>(500));
      EXPECT_FALSE(frontend.link.next<auth_state_packet_t>(1));
    }
    {
      frontend_t frontend(ns);
      // Nobody has this id.
      ASSERT_TRUE(frontend.ask(connect_request_packet_t::kind_describe,
                               tqnet::net_address_t(peer_id_ + 1000)));
      auto empty = frontend.link.next<session_packet_01_t>(15000);
      ASSERT_TRUE(empty);
      EXPECT_EQ(empty->peer_flags, 0u);
      EXPECT_EQ(empty->identity.client_id, 0u);
      EXPECT_FALSE(frontend.link.next<session_packet_14_t>(1));
    }
  });
  EXPECT_TRUE(caller_->log_shows("The peer's information went to the frontend")) << caller_->log();
}

}  // namespace
}  // namespace app
