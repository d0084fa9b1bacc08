// The signed-in user's account token on its way to the relay, with two
// real services at the loopback test relay and its account server: A's
// real frontend signs A's user in through A's service; B calls A
// with A's password, and A's service, accepting, hands the token from its
// per-user cache to the relay. Signing out while the session runs clears it
// there, and A's next accepted session sends none. A's backend, serving
// the session, follows the record through its own store.

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "service/core/support_queue_test_util.h"
#include "service/host/relay_pair_test_util.h"
#include "testing/account_server.h"

namespace app {
namespace {

const char* const token_sent = "The account token goes to the peer";
const char* const accepted = "Accepted; waiting for the session process";
// What a process's account client read from its store at start, and
// what it read again on each change.
const char* const record_read = "The stored account record: state ";
const char* const record_changed = "The stored account record changed: state ";

// The lines of `log` holding `text` that the process of `role` wrote.
int lines_of(const std::string& log, const std::string& role, const std::string& text) {
  std::istringstream lines(log);
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(text) == std::string::npos) continue;
    std::istringstream fields(line);
    std::string level, day, time, writer;
    if (fields >> level >> day >> time >> writer && writer == role) ++count;
  }
  return count;
}

class account_token_process_test : public test::relay_pair_test_t {
 protected:
  // A's frontend published its account store in A's namespace.
  void TearDown() override {
    relay_pair_test_t::TearDown();
    test::forget_rpc_table(base::string_t(peer_prefix().c_str()));
  }
};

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

  // A's user signs in at A's real frontend, which has no window.
  test::prepare_process_root(root_ / "peer");
  test::process_console_t console(root_ / "a.out");
  auto a_frontend = std::make_unique<test::role_process_t>(
      (root_ / "peer").string(), peer_prefix(), std::vector<std::string>{"--frontend"},
      console.input(), std::vector<std::string>{}, console.output());
  ASSERT_NE(console.line_starting("account logout"), "") << console.text() << peer_->log();
  ASSERT_TRUE(console.say("account login ann@example.org pw of ann"));
  ASSERT_NE(console.line_starting("account login ann@example.org"), "")
      << console.text() << peer_->log();
  const ::testing::bytes_t token = relay_->accounts().last_token();
  ASSERT_FALSE(token.empty());

  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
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
    // The backends serving A's sessions (one a session) wrote `text` `count` times.
    const auto backend_wrote = [&](const std::string& text, int count) {
      for (int i = 0; i < 1000 && lines_of(peer_->log(), "back", text) < count; ++i)
        fiber::sleep(20);
      return lines_of(peer_->log(), "back", text) == count;
    };
    std::unique_ptr<test::relay_frontend_t> b;
    ASSERT_NO_FATAL_FAILURE(call_a(b));
    // The token went to the relay when A accepted.
    EXPECT_TRUE(wait_sent(1)) << peer_->log();
    // A's backend found the signed-in record in its own store.
    EXPECT_TRUE(backend_wrote(std::string(record_read) + "1", 1)) << peer_->log();

    // Signed out at A's frontend while the session runs: the relay is told
    // the token is gone.
    ASSERT_TRUE(console.say("account logout"));
    for (int i = 0; i < 1000 && relay_->accounts().token_valid(token); ++i) fiber::sleep(20);
    ASSERT_FALSE(relay_->accounts().token_valid(token));
    EXPECT_TRUE(wait_sent(2)) << peer_->log();
    // The running backend's store followed the sign-out.
    EXPECT_TRUE(backend_wrote(std::string(record_changed) + "0", 1)) << peer_->log();
    EXPECT_EQ(lines_of(peer_->log(), "back", std::string(record_changed) + "1"), 0);
    b->link.socket().close();
    b.reset();

    // The cache holds no token now: the next accepted session sends none.
    ASSERT_NO_FATAL_FAILURE(call_a(b));
    EXPECT_EQ(log_occurrences(*peer_, token_sent), 2) << peer_->log();
    // Its backend found the record cleared.
    EXPECT_TRUE(backend_wrote(std::string(record_read) + "0", 1)) << peer_->log();
    b->link.socket().close();
    b.reset();
    ns_b.unregister_self();
  });
  a_frontend->signal(SIGTERM);
  EXPECT_EQ(a_frontend->wait_exit(20000), 0) << console.text();
  // The password in no log.
  EXPECT_EQ(peer_->log().find("pw of ann"), std::string::npos);
}

}  // namespace
}  // namespace app
