// Calls between machines: each machine is a process of its own with its
// own connection manager and network RPC service, registered at one test
// relay; the calls travel through the network apartments.

#include <gtest/gtest.h>

#include <csignal>

#include "rpc/net/e2e/machine.h"
#include "testing/test_relay.h"

namespace quiver_impl::e2e {
namespace {

// Runtime flags of the services: inter-process apartment, relay only.
constexpr std::uint32_t relay_only = 0x101;

class e2e_calls : public ::testing::Test {
 protected:
  void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }

  // Starts the machines, each admitting the others' connections, with
  // their services and an apartment fiber "main".
  void start_machines(std::initializer_list<machine_t*> machines, std::uint32_t flags = relay_only,
                      std::uint32_t release_ms = 30000) {
    const std::string settings = relay_settings_text(relay_);
    std::string error;
    char name = 'a';
    for (machine_t* m : machines) ASSERT_TRUE(m->start(std::string(1, name++), settings, error)) << error;
    for (machine_t* m : machines) {
      std::string others;
      for (machine_t* o : machines)
        if (o != m) others += std::to_string(o->client_id()) + ",";
      ASSERT_TRUE(m->request("admit " + others).ok);
      const reply_t started = m->request("start_service " + std::to_string(flags | verbose_flag()) +
                                         " " + std::to_string(release_ms));
      ASSERT_TRUE(started.ok) << m->name() << ": " << started.text;
      EXPECT_EQ(started.text, std::to_string(m->client_id()));
      const reply_t opened = m->request("open main " + std::to_string(3 | verbose_flag()));
      ASSERT_TRUE(opened.ok) << m->name() << ": " << opened.text;
    }
  }

  ::testing::test_relay_t relay_{{{"r1", "127.0.0.1", 0}}};
};

std::string id_of(const machine_t& m) { return std::to_string(m.client_id()); }

TEST_F(e2e_calls, a_call_on_machine_a_reaches_an_object_that_machine_b_published) {
  machine_t a, b;
  ASSERT_NO_FATAL_FAILURE(start_machines({&a, &b}));
  ASSERT_TRUE(b.request("on main publish_net 1").ok);
  const reply_t fetched = a.request("on main fetch_net " + id_of(b) + " 1 calc");
  ASSERT_TRUE(fetched.ok) << fetched.text;
  EXPECT_EQ(fetched.text, "proxy");
  const reply_t sum = a.request("on main add calc 2 3");
  ASSERT_TRUE(sum.ok) << sum.text;
  EXPECT_EQ(sum.text, "5");
}

}  // namespace
}  // namespace quiver_impl::e2e
