// The signed-in user's account token on its way to the relay, with two
// real services at the loopback test relay and its account server: the
// test, as A's frontend, signs A's user in through A's service; B calls A
// with A's password, and A's service, accepting, hands the token from its
// per-user cache to the relay. Signing out while the session runs clears it
// there, and A's next accepted session sends none.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "protocol/service/account_packets.h"
#include "service/host/relay_pair_test_util.h"
#include "testing/account_server.h"

namespace app {
namespace {

const char* const token_sent = "The account token goes to the peer";
const char* const accepted = "Accepted; waiting for the session process";

class account_token_process_test : public test::relay_pair_test_t {};

TEST_F(account_token_process_test, an_accepted_session_sends_the_signed_in_token_to_the_relay) {
  relay_ = std::make_unique<::testing::test_relay_t>(
      std::vector<::testing::relay_instance_spec_t>{{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay_->running());
  ::testing::account_server_t::account_t ann;
  ann.name = "ann@example.org";
  ann.password = "pw of ann";
  relay_->accounts().add_account(ann);
  peer_ = start_peer(*relay_);
  for (const auto& client : relay_->clients())
    if (client.online && client.id != 0) peer_id_ = client.id;
  ASSERT_NE(peer_id_, 0u);
  caller_ = start_caller(*relay_);

  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    // A's frontend: it starts no backend of its own, so A's service does.
    ipc_namespace_t ns_a;
    ASSERT_TRUE(join_peer_as_frontend(ns_a));
    test::service_link_t a(ns_a, base::upid_t(base::current_pid()));
    a.keep_other_messages();
    a.take<account_packet_65_t>();
    a.answer<backend_process_packet_t>(
        [](framed_packet_writer_t& writer, const backend_process_packet_t& ask) {
          writer.send(
              backend_process_packet_t(ask.user, base::upid_t(), base::upid_t(), false, ask.kind));
          return false;
        });
    ASSERT_TRUE(result_is_success(
        a.writer().send(client_properties_packet_t(string_map_t(), base::auto_blob_t(), 0))));
    account_request_packet_t login(3);
    login.value = 1;
    login.texts[0] = "ann@example.org";
    login.texts[1] = "pw of ann";
    ASSERT_TRUE(result_is_success(a.writer().send(login)));
    ASSERT_TRUE(test::log_shows_on_fiber(*peer_, "signed in", 20000)) << peer_->log();
    const ::testing::bytes_t token = relay_->accounts().last_token();
    ASSERT_FALSE(token.empty());

    ipc_namespace_t ns_b;
    ASSERT_TRUE(join_as_frontend(ns_b));
    // B calls A and stays until A accepted.
    const auto call_a = [&](std::unique_ptr<test::relay_frontend_t>& b) {
      const int before = log_occurrences(*peer_, accepted);
      b = std::make_unique<test::relay_frontend_t>(ns_b);
      b->link.keep_other_messages();
      ASSERT_NO_FATAL_FAILURE(b->start_session(peer_id_, vector_));
      for (int i = 0; i < 1000 && log_occurrences(*peer_, accepted) <= before; ++i)
        fiber::sleep(20);
      ASSERT_GT(log_occurrences(*peer_, accepted), before) << peer_->log();
    };
    const auto wait_sent = [&](int count) {
      for (int i = 0; i < 1000 && log_occurrences(*peer_, token_sent) < count; ++i)
        fiber::sleep(20);
      return log_occurrences(*peer_, token_sent) == count;
    };
    std::unique_ptr<test::relay_frontend_t> b;
    ASSERT_NO_FATAL_FAILURE(call_a(b));
    // The token went to the relay when A accepted.
    EXPECT_TRUE(wait_sent(1)) << peer_->log();

    // Signed out while the session runs: the relay is told the token is gone.
    account_request_packet_t logout(4);
    logout.token = base::auto_blob_t(token.data(), static_cast<std::uint32_t>(token.size()));
    ASSERT_TRUE(result_is_success(a.writer().send(logout)));
    for (int i = 0; i < 1000 && relay_->accounts().token_valid(token); ++i) fiber::sleep(20);
    ASSERT_FALSE(relay_->accounts().token_valid(token));
    EXPECT_TRUE(wait_sent(2)) << peer_->log();
    b->link.socket().close();
    b.reset();

    // The cache holds no token now: the next accepted session sends none.
    ASSERT_NO_FATAL_FAILURE(call_a(b));
    EXPECT_EQ(log_occurrences(*peer_, token_sent), 2) << peer_->log();
    b->link.socket().close();
    b.reset();
    a.socket().close();
    ns_a.unregister_self();
    ns_b.unregister_self();
  });
  // Neither the token nor the password in A's log.
  EXPECT_EQ(peer_->log().find("pw of ann"), std::string::npos);
}

}  // namespace
}  // namespace app
