// The harness of the end-to-end tests: machine processes that register at
// the test's relay, answer commands, and are killed and reaped when the
// test lets go of them.

#include <gtest/gtest.h>

#include <csignal>
#include <set>

#include "rpc/net/e2e/machine_test_util.h"
#include "testing/test_relay.h"

namespace quiver_impl::e2e {
namespace {

TEST(e2e_harness, two_machine_processes_register_at_the_test_relay) {
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  const std::string settings = relay_settings_text(relay);
  machine_t a, b;
  std::string error;
  ASSERT_TRUE(a.start("a", settings, error)) << error;
  ASSERT_TRUE(b.start("b", settings, error)) << error;
  EXPECT_NE(a.process().pid(), b.process().pid());
  EXPECT_NE(a.prefix(), b.prefix());
  ASSERT_NE(a.client_id(), 0u);
  ASSERT_NE(b.client_id(), 0u);
  EXPECT_NE(a.client_id(), b.client_id());

  // The relay's directory holds both, online, each under its own certificate.
  std::set<std::uint32_t> online;
  std::set<std::string> fingerprints;
  for (const ::testing::client_record_t& c : relay.clients()) {
    if (c.online) online.insert(c.id);
    fingerprints.insert(c.fingerprint);
  }
  EXPECT_TRUE(online.count(a.client_id()));
  EXPECT_TRUE(online.count(b.client_id()));
  EXPECT_EQ(fingerprints.size(), 2u);

  // Commands reach each machine and come back.
  const reply_t id = b.request("id");
  ASSERT_TRUE(id.ok) << id.text;
  EXPECT_EQ(id.text, std::to_string(b.client_id()));
  EXPECT_FALSE(a.request("no_such_command").ok);
  EXPECT_EQ(a.request("relay_state").text, "2");

  // Each machine process logs to a file of its own.
  EXPECT_NE(a.log_text().find("registered as " + std::to_string(a.client_id())), std::string::npos);
  EXPECT_EQ(a.log_text().find("registered as " + std::to_string(b.client_id())), std::string::npos);

  EXPECT_EQ(a.quit(), 0);
  EXPECT_EQ(b.quit(), 0);
}

TEST(e2e_harness, a_child_that_hangs_is_killed_and_reaped) {
  // A child that never answers: the wait ends at its deadline, and the
  // owner's end kills it.
  pid_t pid = 0;
  {
    role_process_t child;
    std::string error;
    ASSERT_TRUE(child.start("sleeper", role_arguments(), {}, error)) << error;
    pid = child.pid();
    child.set_grace_ms(100);
    std::string line;
    const auto start = steady_t::now();
    EXPECT_FALSE(child.read_line(line, 300));
    EXPECT_LT(steady_t::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(child.wait_exit(0), -1);
  }
  // Reaped: the pid is no child of ours any more.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace quiver_impl::e2e
