// The session loop hands remote restarts and switches of sides to their
// exchanges: what reaches the peer and the process, and when the loop ends.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fiber/core_msgs.h"
#include "fiber/test_helpers.h"
#include "protocol/peer/auth_packets.h"
#include "protocol/session/action_packets.h"
#include "protocol/session/setup_packets.h"
#include "service/host/host_restart_env.h"
#include "service/host/scripted_links_test_util.h"
#include "service/host/session_loop.h"
#include "service/host/switch_sides.h"

namespace app {
namespace {

using wait_t = i_switch_env_t::wait_t;

// A switch that gets as far as the peer's hello, which `hello` decides.
class scripted_switch_env_t : public i_switch_env_t {
 public:
  void send_peer(const base::auto_acquire_t<tqnet::packet_t>& p) override {
    steps.push_back("peer " + std::to_string(p->id()));
  }
  void send_process(const base::auto_acquire_t<tqnet::packet_t>& p) override {
    steps.push_back("process " + std::to_string(p->id()));
  }
  void close_recording() override {}
  void notify_control_process() override {}
  const tqnet::peer_info_t& vouched_peer() override { return peer; }
  config::config_provider_t* settings() override { return nullptr; }
  void close_process_link() override { steps.push_back("close link"); }
  void set_file_transfer_types(bool) override {}
  void set_incoming(bool on) override { steps.push_back("incoming " + std::to_string(on)); }
  void repost_pending() override {}
  wait_t wait_peer_hello(std::uint32_t, user_identity_t&) override { return hello; }
  void start_session_process(const user_identity_t&) override {}
  bool wait_session_ready() override { return true; }
  void attach_frontend() override { steps.push_back("frontend"); }
  wait_t wait_frontend_identity(user_identity_t&) override { return wait_t::arrived; }
  void send_hello(const user_identity_t&) override { steps.push_back("hello"); }
  bool wait_frontend_ready(base::string_t&) override { return true; }
  void start_recording(const base::string_t&) override {}
  void send_state(std::uint8_t) override {}

  tqnet::peer_info_t peer;
  wait_t hello = wait_t::ended;
  std::vector<std::string> steps;
};

struct run_t {
  std::vector<test::sent_packet_t> peer;
  std::vector<test::sent_packet_t> process;
  // The loop returned before the quit that the test posts last.
  bool ended_early = false;
};

using posts_t = std::function<void(test::fake_peer_link_t&, test::fake_process_link_t&)>;

run_t run_loop(bool incoming, i_switch_env_t* switch_env, const posts_t& posts) {
  run_t out;
  fiber::test::run_in_fiber([&] {
    test::fake_host_t fake(incoming ? session_kind_incoming : session_kind_outgoing);
    session_host_t& host = fake.host;
    test::fake_peer_link_t& peer = fake.peer;
    test::fake_process_link_t& process = fake.process;
    posts(peer, process);
    fiber::post(fiber::current(), fiber::msg_ref_t(new fiber::quit_msg_t()));
    session_loop_env_t env;
    env.incoming = incoming;
    env.switch_env = switch_env;
    run_session_loop(host, env, raw_push_t());
    // A quit ends the session towards the peer (0x02 {5, 1}); an earlier end does not.
    out.ended_early = true;
    for (const test::sent_packet_t& sent : peer.pushed) {
      if (sent.id() == 0x02 &&
          sent.as<session_packet_02_b_t>()->reason == result_t::from_desk_rt_code(desk_rt_quit)) {
        out.ended_early = false;
      }
    }
    out.peer = peer.pushed;
    out.process = process.sent;
  });
  return out;
}

template <class P>
void post_from(const void* source, P* packet) {
  fiber::post(fiber::current(), test::packet_msg<P>(source, packet));
}

std::vector<std::uint8_t> ids_without_start(const std::vector<test::sent_packet_t>& sent) {
  std::vector<std::uint8_t> ids = test::ids_of(sent);
  // The loop's session start notice (0x17 kind 14) comes first on the process link.
  if (!ids.empty() && ids.front() == 0x17) ids.erase(ids.begin());
  return ids;
}

TEST(session_loop_exchanges, a_restart_offer_goes_to_the_peer_and_its_refusal_to_the_frontend) {
  const run_t r = run_loop(false, nullptr, [](auto& peer, auto& process) {
    post_from(&process.source_tag, new session_packet_1e_t(session_packet_1e_t::kind_request));
    session_packet_1f_t* refusal = new session_packet_1f_t(12, 2);
    post_from(&peer.source_tag, refusal);
  });
  ASSERT_FALSE(r.peer.empty());
  ASSERT_EQ(r.peer[0].id(), 0x1f);
  EXPECT_EQ(r.peer[0].as<session_packet_1f_t>()->kind, 1u);
  // Wrong credentials reach the frontend as 17.
  ASSERT_EQ(ids_without_start(r.process), (std::vector<std::uint8_t>{0x14}));
  EXPECT_EQ(r.process.back().as<session_packet_14_t>()->step, 17);
  EXPECT_FALSE(r.ended_early);
}

TEST(session_loop_exchanges, switches_of_sides_by_side_and_outcome) {
  using steps_t = std::vector<std::string>;
  struct row_t {
    const char* name;
    bool from_peer;
    bool with_env;
    wait_t hello;
    // What the switch did (packet ids in decimal), and what the loop sent the process itself.
    steps_t switch_steps;
    std::vector<std::uint8_t> loop_to_process;
    bool ended_early;
  };
  const row_t rows[] = {
      // This machine controls: a protocol error for the peer, the session goes on.
      {"asked while controlling", true, true, wait_t::ended, {"peer 2"}, {}, false},
      // No way to switch here: the peer's request goes unanswered, the frontend's is given up.
      {"asked, no switch here", true, false, wait_t::ended, {}, {}, false},
      {"started, no switch here", false, false, wait_t::ended, {}, {0x17}, false},
      // The peer never answered: given up, the session goes on.
      {"started, no hello", false, true, wait_t::timed_out, {"peer 24", "process 23"}, {}, false},
      // The common step ended the session while the switch waited.
      {"started, ended while waiting", false, true, wait_t::ended, {"peer 24"}, {}, true},
      // The hello came (no access-control list here): the switch goes through and the loop
      // goes on as the controlled side.
      {"started, hello arrived",
       false,
       true,
       wait_t::arrived,
       {"peer 24", "process 11", "close link", "process 13", "incoming 1"},
       {},
       false},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    scripted_switch_env_t env;
    env.hello = row.hello;
    const run_t r = run_loop(false, row.with_env ? &env : nullptr, [&](auto& peer, auto& process) {
      if (row.from_peer) {
        post_from(&peer.source_tag, new session_packet_18_t(1));
      } else {
        post_from(&process.source_tag,
                  new session_action_packet_t(session_action_packet_t::kind_switch_sides));
      }
    });
    EXPECT_EQ(env.steps, row.switch_steps);
    EXPECT_EQ(ids_without_start(r.process), row.loop_to_process);
    EXPECT_EQ(r.ended_early, row.ended_early);
  }
}

// The host remembers which side a switch left it on: the controlled one
// tells a later session process it serves a switched session.
TEST(session_loop_exchanges, a_switch_leaves_its_side_on_the_host) {
  for (const bool from_frontend : {true, false}) {
    SCOPED_TRACE(from_frontend);
    fiber::test::run_in_fiber([&] {
      test::fake_host_t fake(from_frontend ? session_kind_outgoing : session_kind_incoming);
      scripted_switch_env_t env;
      env.hello = wait_t::arrived;
      if (from_frontend) {
        post_from(&fake.process.source_tag,
                  new session_action_packet_t(session_action_packet_t::kind_switch_sides));
      } else {
        post_from(&fake.peer.source_tag, new session_packet_18_t(1));
      }
      fiber::post(fiber::current(), fiber::msg_ref_t(new fiber::quit_msg_t()));
      session_loop_env_t loop;
      loop.incoming = !from_frontend;
      loop.switch_env = &env;
      run_session_loop(fake.host, loop, raw_push_t());
      EXPECT_EQ(fake.host.switched_in(), from_frontend);
      EXPECT_EQ(fake.host.sides_switched(), !from_frontend);
    });
  }
}

// Once this machine took the controlling side, the peer's notice 7 ends
// the switched session towards the frontend; before, it is no notice of ours.
TEST(session_loop_exchanges, the_peers_end_of_a_switched_session_reaches_the_frontend) {
  for (const bool switched : {true, false}) {
    SCOPED_TRACE(switched);
    scripted_switch_env_t env;
    const run_t r = run_loop(true, &env, [&](auto& peer, auto&) {
      if (switched) post_from(&peer.source_tag, new session_packet_18_t(1));
      post_from(&peer.source_tag, new session_packet_18_t(7));
    });
    if (!switched) {
      EXPECT_TRUE(ids_without_start(r.process).empty());
      continue;
    }
    ASSERT_EQ(ids_without_start(r.process), (std::vector<std::uint8_t>{0x14}));
    EXPECT_EQ(r.process.back().as<session_packet_14_t>()->step, 6);
    EXPECT_FALSE(r.ended_early);
  }
}

}  // namespace
}  // namespace app
