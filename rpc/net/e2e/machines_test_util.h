#pragma once
// The fixture of the tests between machines: one test relay, machines
// started on it, each admitting the others' connections, with their
// network RPC services and an apartment fiber "main".
//
// Included by tests only.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "rpc/net/e2e/machine_test_util.h"
#include "testing/test_relay.h"

namespace quiver_impl::e2e {

// Runtime flags of the services: inter-process apartment, relay only.
inline constexpr std::uint32_t relay_only = 0x101;

class e2e_machines : public ::testing::Test {
 protected:
  void SetUp() override {
    std::signal(SIGPIPE, SIG_IGN);
    unclean_exits().clear();
  }
  // The machines are gone by now: each must have ended cleanly.
  void TearDown() override {
    for (const std::string& exit : unclean_exits()) ADD_FAILURE() << exit;
    unclean_exits().clear();
  }

  // Starts the machines, each admitting the others' connections, with
  // their services and an apartment fiber "main".
  void start_machines(std::initializer_list<machine_t*> machines, std::uint32_t flags = relay_only,
                      std::uint32_t release_ms = 30000, bool admit = true) {
    const std::string settings = relay_settings_text(relay_);
    std::string error;
    char name = 'a';
    for (machine_t* m : machines)
      ASSERT_TRUE(m->start(std::string(1, name++), settings, error)) << error;
    for (machine_t* m : machines) {
      std::string others;
      for (machine_t* o : machines)
        if (o != m) others += std::to_string(o->client_id()) + ",";
      if (admit) {
        ASSERT_TRUE(m->request("admit " + others).ok);
      }
      // The service answers once it is online at the relay: slow on a
      // loaded machine under the thread sanitizer.
      const reply_t started = m->request("start_service " + std::to_string(flags | verbose_flag()) +
                                             " " + std::to_string(release_ms),
                                         60000);
      ASSERT_TRUE(started.ok) << m->name() << ": " << started.text;
      EXPECT_EQ(started.text, std::to_string(m->client_id()));
      const reply_t opened = m->request("open main " + std::to_string(3 | verbose_flag()));
      ASSERT_TRUE(opened.ok) << m->name() << ": " << opened.text;
    }
  }

  // The relay's open virtual connections.
  std::vector<::testing::vconn_record_t> open_vconns() const {
    std::vector<::testing::vconn_record_t> open;
    for (const auto& v : relay_.vconns())
      if (v.open) open.push_back(v);
    return open;
  }

  ::testing::test_relay_t relay_{{{"r1", "127.0.0.1", 0}}};
};

inline std::string id_of(const machine_t& m) { return std::to_string(m.client_id()); }

// Asks `m` `command` every 20 ms until the reply's text is `want`, for at
// most `limit_ms`; the last reply.
inline reply_t poll_until(machine_t& m, const std::string& command, const std::string& want,
                          int limit_ms) {
  const auto end = steady_t::now() + std::chrono::milliseconds(limit_ms);
  reply_t last = m.request(command);
  while (!(last.ok && last.text == want) && steady_t::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    last = m.request(command);
  }
  return last;
}

}  // namespace quiver_impl::e2e
