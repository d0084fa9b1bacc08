// Two machines end to end: A and B in network namespaces of their own,
// joined by a bridge to a third that holds the loopback test relay. Each
// machine has its own data root, X server and korvane service; B's frontend
// reaches A's backend through them. The stages run in order on one set-up,
// each saying how far the chain works; a stage whose processes are not in
// this build skips with the reason.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "e2e/child_test_util.h"
#include "e2e/machine_test_util.h"
#include "e2e/network_test_util.h"
#include "e2e/x_screen_test_util.h"
#include "testing/test_relay.h"

namespace e2e {
namespace {

constexpr char screen_size[] = "640x400x24";
constexpr char a_password[] = "Tr0ub4dor&3-horse-Battery";

// Everything the stages share, made once.
struct world_t {
  network_t network;
  std::unique_ptr<testing::test_relay_t> relay;
  machine_t a{network, network_t::machine_a, "a"};
  machine_t b{network, network_t::machine_b, "b"};
  child_t* a_service = nullptr;
  child_t* b_service = nullptr;
  // Set-up that cannot run here (not root, no ip): every stage skips.
  std::string unavailable;
  // Set-up that should have worked: every stage fails with it.
  std::string broken;
  // Members end in reverse: the machines' processes before the relay they
  // are linked to, the relay before its namespace.
};

std::string describe(const machine_t& m) {
  return "\n--- machine " + m.name() + " service log (tail) ---\n" + [](const std::string& log) {
    return log.size() > 4000 ? log.substr(log.size() - 4000) : log;
  }(m.service_log());
}

// The relay, made on a thread inside its namespace: its listening socket
// and every thread it starts stay there.
std::unique_ptr<testing::test_relay_t> start_relay(const network_t& network) {
  std::unique_ptr<testing::test_relay_t> relay;
  std::thread maker([&] {
    if (!network.enter(network_t::relay)) return;
    relay = std::make_unique<testing::test_relay_t>(
        std::vector<testing::relay_instance_spec_t>{{"r1", relay_address, 0}});
  });
  maker.join();
  return relay;
}

// Until the service's log says it serves (bounded).
bool service_ready(const machine_t& m, child_t& service) {
  return wait_until(
             [&] {
               return !service.running() ||
                      m.service_log().find("Service ready") != std::string::npos;
             },
             20000) &&
         service.running();
}

class two_machines_test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    world_ = new world_t;
    world_t& w = *world_;
    if (!w.network.ok()) {
      (::geteuid() != 0 || w.network.why().find("missing") != std::string::npos ? w.unavailable
                                                                                : w.broken) =
          w.network.why();
      return;
    }
    if (!w.a.ready() || !w.b.ready()) {
      w.broken = "no root directory or namespace for a machine";
      return;
    }
    w.relay = start_relay(w.network);
    if (!w.relay || !w.relay->running()) {
      w.broken = "the test relay did not listen in its namespace";
      return;
    }
    for (machine_t* m : {&w.a, &w.b}) {
      std::string why;
      if (!m->start_display(screen_size, why)) {
        (why.find("not installed") != std::string::npos ? w.unavailable : w.broken) = why;
        return;
      }
      m->add_settings(w.relay->client_settings_text("r1"));
    }
    // A is the unattended machine: the system-wide service with a password.
    // B is a user's desktop: a per-user service that its frontend starts.
    w.a_service = &w.a.start({"--service"}, "service");
    w.b_service = &w.b.start({"--local-service"}, "service", {"KORVANE_SERVICE_IDLE_MS=0"});
    for (auto [m, service] : {std::pair{&w.a, w.a_service}, std::pair{&w.b, w.b_service}}) {
      if (!service_ready(*m, *service)) {
        w.broken = "the service of machine " + m->name() + " did not start" + describe(*m);
        return;
      }
    }
    const command_result_t set = w.a.run({"--set-password"}, std::string(a_password) + "\n");
    if (set.code() != 0) w.broken = "the password of machine A was not set: " + set.out;
  }
  static void TearDownTestSuite() {
    delete world_;
    world_ = nullptr;
  }

  // Skips or fails the stage when the set-up did not get this far.
  static bool usable() {
    if (!world_->broken.empty()) {
      ADD_FAILURE() << world_->broken;
      return false;
    }
    return world_->unavailable.empty();
  }
  static world_t& w() { return *world_; }

  static world_t* world_;
};

world_t* two_machines_test::world_ = nullptr;

#define KV_NEED_WORLD()                                                \
  do {                                                                 \
    if (!usable()) {                                                   \
      if (world_->broken.empty()) GTEST_SKIP() << world_->unavailable; \
      return;                                                          \
    }                                                                  \
  } while (false)

// The id the machine's service reports once the relay has registered it.
std::string registered_id(const machine_t& m) {
  std::string status;
  wait_until(
      [&] {
        status = m.run({"--get-status"}).out;
        return status == "online";
      },
      20000);
  return status == "online" ? m.run({"--get-id"}).out : std::string();
}

TEST_F(two_machines_test, both_services_register_at_the_relay_under_their_ids) {
  KV_NEED_WORLD();
  for (const machine_t* m : {&w().a, &w().b}) {
    SCOPED_TRACE("machine " + m->name());
    const std::string id = registered_id(*m);
    ASSERT_TRUE(std::regex_match(id, std::regex("[1-9][0-9]*"))) << "id " << id << describe(*m);
    // The relay knows the client under that id, reached across the bridge
    // from the machine's own address.
    bool found = false;
    for (const testing::client_record_t& client : w().relay->clients()) {
      if (std::to_string(client.id) != id) continue;
      found = true;
      EXPECT_TRUE(client.online);
      EXPECT_EQ(client.observed_address, m->address());
    }
    EXPECT_TRUE(found) << "the relay has no client " << id;
  }
  EXPECT_NE(registered_id(w().a), registered_id(w().b));
}

// Whether this build has a role for the mode: a missing one says so at once.
bool has_role(const machine_t& m, const std::string& option) {
  const command_result_t probe = m.run({option}, "", 3000);
  return probe.out.find("is not part of this build") == std::string::npos;
}

TEST_F(two_machines_test, b_opens_a_session_to_a_with_its_password) {
  KV_NEED_WORLD();
  if (!has_role(w().b, "--frontend")) GTEST_SKIP() << "the frontend role is not in this build";
  if (!has_role(w().a, "--backend")) GTEST_SKIP() << "the backend role is not in this build";
  GTEST_SKIP() << "the frontend's headless session form is not settled yet";
}

TEST_F(two_machines_test, a_picture_drawn_on_a_appears_in_the_frame_b_renders) {
  KV_NEED_WORLD();
  GTEST_SKIP() << "needs a running session (the stage above)";
}

TEST_F(two_machines_test, keys_and_pointer_from_b_reach_a_window_on_a) {
  KV_NEED_WORLD();
  GTEST_SKIP() << "needs a running session and the frontend's input commands";
}

TEST_F(two_machines_test, clipboard_text_and_chat_go_both_ways) {
  KV_NEED_WORLD();
  GTEST_SKIP() << "needs a running session and the frontend's clipboard and chat commands";
}

TEST_F(two_machines_test, a_tone_played_on_a_is_heard_on_b) {
  KV_NEED_WORLD();
  GTEST_SKIP() << "needs a running session with audio";
}

TEST_F(two_machines_test, the_session_moves_to_a_direct_link_and_outlives_the_relay) {
  KV_NEED_WORLD();
  GTEST_SKIP() << "needs a running session";
}

TEST_F(two_machines_test, a_recording_on_b_plays_back_to_the_same_frames) {
  KV_NEED_WORLD();
  GTEST_SKIP() << "needs a running session and the recording service";
}

TEST_F(two_machines_test, latency_bytes_and_cpu_per_frame) {
  KV_NEED_WORLD();
  GTEST_SKIP() << "needs a running session";
}

TEST_F(two_machines_test, the_session_end_ends_a_backend_and_the_last_frontend_b_service) {
  KV_NEED_WORLD();
  GTEST_SKIP() << "needs a running session";
}

}  // namespace
}  // namespace e2e
