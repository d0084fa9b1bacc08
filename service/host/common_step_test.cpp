#include <gtest/gtest.h>

#include "fiber/core_msgs.h"
#include "fiber/test_helpers.h"
#include "protocol/peer/auth_packets.h"
#include "protocol/service/capability_packets.h"
#include "protocol/session/setup_packets.h"
#include "relay/socket/nyx_socket.h"
#include "service/host/host_test_util.h"

namespace app {
namespace {

using close_msg_t = tqnet::packet_endpoint_t::close_msg_t;
using test::control_t;

// A host of `kind` over fake links, on the test's fiber.
struct rig_t {
  test::memory_store_t store;
  test::fake_services_t services;
  test::fake_steps_t steps;
  test::fake_peer_link_t peer;
  test::fake_process_link_t process;
  std::unique_ptr<session_host_t> host;

  explicit rig_t(std::int32_t kind = session_kind_incoming) {
    services.store = &store.store;
    host = std::make_unique<session_host_t>(services, steps, host_request_t{});
    host->bind(kind, &peer, &process);
  }
  bool step(const fiber::msg_ref_t& msg, session_loop_env_t* env = nullptr) {
    return host->handle_common_message(msg, true, env);
  }
  // The end reasons pushed to the peer (0x02), in order.
  std::vector<std::uint32_t> peer_end_codes() const {
    std::vector<std::uint32_t> codes;
    for (const auto& p : peer.pushed) {
      if (p.id() == 0x02) codes.push_back(p.as<session_packet_02_b_t>()->reason.code);
    }
    return codes;
  }
  result_t process_result(std::size_t i = 0) const {
    return process.sent.at(i).as<session_result_packet_t>()->result;
  }
};

TEST(common_step, ends_and_tells_the_other_side) {
  fiber::test::run_in_fiber([] {
    const result_t ipc_error = result_t::from_desk_rt_code(desk_rt_ipc_error);
    const result_t lost = result_t::from_tqnet_code(7);
    {
      rig_t r;
      EXPECT_FALSE(r.step(fiber::msg_ref_t(new fiber::quit_msg_t())));
      EXPECT_EQ(r.peer.controls, (std::vector<control_t>{{0, 0}}));
      EXPECT_EQ(r.peer_end_codes(), (std::vector<std::uint32_t>{desk_rt_quit}));
      EXPECT_EQ(r.peer.pushed.at(0).queue, 3u);
    }
    {
      rig_t r;
      r.host->set_control_sent();
      EXPECT_FALSE(
          r.step(fiber::msg_ref_t(new fiber::timer_t::expired_t(&r.host->session_timer()))));
      EXPECT_TRUE(r.peer.controls.empty());
      EXPECT_EQ(r.peer_end_codes(), (std::vector<std::uint32_t>{desk_rt_ipc_error}));
    }
    for (bool dialogue : {true, false}) {
      rig_t r;
      fiber::msg_ref_t expiry =
          dialogue
              ? fiber::msg_ref_t(new fiber::timer_t::expired_t(&r.host->dialogue_timer()))
              : fiber::msg_ref_t(new fiber::retry_timer_t::expired_t(&r.host->two_factor_timer()));
      EXPECT_FALSE(r.step(expiry));
      EXPECT_EQ(r.process_result(), result_t::from_result_code(result_timeout));
      EXPECT_TRUE(r.peer.pushed.empty());
    }
    {
      // The session process's link closed during the dialogue (no
      // environment): no replacement.
      rig_t r;
      EXPECT_FALSE(r.step(fiber::msg_ref_t(new close_msg_t(&r.process.end, ipc_error))));
      EXPECT_TRUE(r.steps.restarts.empty());
      EXPECT_EQ(r.peer_end_codes(), (std::vector<std::uint32_t>{desk_rt_ipc_error}));
    }
    {
      // While the process is replaced its old link's end says nothing.
      rig_t r;
      r.host->set_restarting(true);
      EXPECT_FALSE(r.step(fiber::msg_ref_t(new close_msg_t(&r.process.end, ipc_error))));
      EXPECT_FALSE(
          r.step(fiber::msg_ref_t(new tqnet::nyx_socket_t::error_msg_t(&r.process.end, lost))));
      EXPECT_TRUE(r.peer.pushed.empty());
      EXPECT_TRUE(r.peer.controls.empty());
    }
    {
      rig_t r;
      EXPECT_FALSE(r.step(fiber::msg_ref_t(new close_msg_t(&r.peer.end, lost))));
      EXPECT_EQ(r.process_result(), lost);
      EXPECT_FALSE(
          r.step(fiber::msg_ref_t(new tqnet::nyx_socket_t::error_msg_t(&r.peer.end, lost))));
      EXPECT_EQ(r.process_result(1), lost);
      EXPECT_FALSE(
          r.step(fiber::msg_ref_t(new tqnet::nyx_socket_t::offline_msg_t(&r.peer.end, lost, 42))));
      auto offline = r.process.sent.at(2).as<session_refusal_packet_t>();
      ASSERT_TRUE(offline);
      EXPECT_EQ(offline->result, lost);
      EXPECT_EQ(offline->client_id, 42u);
      EXPECT_TRUE(r.peer.pushed.empty());
    }
    {
      rig_t r;
      const result_t reason = result_t::from_desk_rt_code(desk_rt_user_close);
      EXPECT_FALSE(r.step(test::packet_msg(r.peer.source(), new session_packet_02_b_t(reason))));
      EXPECT_EQ(r.process_result(), reason);
    }
  });
}

TEST(common_step, an_unexpected_end_of_the_session_process_replaces_it_while_the_session_runs) {
  fiber::test::run_in_fiber([] {
    const result_t ipc_error = result_t::from_desk_rt_code(desk_rt_ipc_error);
    session_loop_env_t env;
    env.incoming = true;
    for (bool replaced : {true, false}) {
      rig_t r;
      r.steps.restart_ok = replaced;
      EXPECT_EQ(r.step(fiber::msg_ref_t(new close_msg_t(&r.process.end, ipc_error)), &env),
                replaced);
      EXPECT_EQ(r.steps.restarts, (std::vector<bool>{false}));
      EXPECT_EQ(r.peer.pushed.at(0).id(), 0x18);
      EXPECT_EQ(r.peer.pushed.at(0).as<session_packet_18_t>()->kind, 2);
      EXPECT_EQ(r.peer_end_codes(),
                replaced ? std::vector<std::uint32_t>{} : std::vector<std::uint32_t>{2});
    }
    // A normal close ends the session without a replacement.
    rig_t r;
    EXPECT_FALSE(r.step(
        fiber::msg_ref_t(new close_msg_t(&r.process.end, result_t::from_category_code(0, 0))),
        &env));
    EXPECT_TRUE(r.steps.restarts.empty());
  });
}

TEST(common_step, results_of_the_session_process_by_code_in_any_category) {
  fiber::test::run_in_fiber([] {
    session_loop_env_t env;
    env.incoming = true;
    struct case_t {
      result_t reason;
      bool restart_ok;
      bool goes_on;
      std::size_t restarts;
      int tokens;
    };
    const case_t cases[] = {
        {result_t::from_desk_rt_code(desk_rt_console_disconnected), true, true, 1, 0},
        {result_t::from_result_code(10), true, true, 1, 0},
        {result_t::from_desk_rt_code(desk_rt_session_ended), false, false, 1, 0},
        {result_t::from_desk_rt_code(desk_rt_user_close), true, false, 0, 1},
        {result_t::from_desk_rt_code(desk_rt_kicked), true, false, 0, 0},
    };
    for (const case_t& c : cases) {
      rig_t r;
      r.steps.restart_ok = c.restart_ok;
      EXPECT_EQ(
          r.step(test::packet_msg(r.process.source(), new session_result_packet_t(c.reason)), &env),
          c.goes_on)
          << c.reason.code;
      EXPECT_EQ(r.steps.restarts.size(), c.restarts) << c.reason.code;
      if (c.restarts) {
        EXPECT_TRUE(r.steps.restarts[0]);  // waits for a console user
        EXPECT_EQ(r.peer.pushed.at(0).id(), 0x18);
        EXPECT_EQ(r.peer.flushes, 1);
      }
      EXPECT_EQ(r.steps.tokens_consumed, c.tokens) << c.reason.code;
      EXPECT_EQ(r.peer_end_codes().empty(), c.goes_on) << c.reason.code;
    }
  });
}

TEST(common_step, rate_agreements_keep_the_smaller_values_and_apply_after_the_hold) {
  fiber::test::run_in_fiber([] {
    rig_t r;
    r.host->start_session_clock();
    r.host->set_session_seconds_for_test(45);
    // The peer asks: agreed back, and applied.
    EXPECT_TRUE(r.step(test::packet_msg(r.peer.source(), new rate_limit_packet_t(0, 5000, 60))));
    auto agreed = r.peer.pushed.at(0).as<rate_limit_packet_t>();
    ASSERT_TRUE(agreed);
    EXPECT_EQ(agreed->kind, 1);
    EXPECT_EQ(agreed->rate, 5000u);
    EXPECT_EQ(r.host->rate(), 5000u);
    EXPECT_EQ(r.host->rate_hold(), 60u);
    EXPECT_TRUE(r.peer.rate_limits.empty());  // 45 s < 60 s: after the hold
    EXPECT_TRUE(r.step(test::packet_msg(r.peer.source(), new rate_limit_packet_t(1, 8000, 30))));
    EXPECT_EQ(r.host->rate(), 5000u);
    EXPECT_EQ(r.host->rate_hold(), 30u);
    EXPECT_EQ(r.peer.rate_limits, (std::vector<std::uint32_t>{5000}));  // 45 s >= 30 s: now
    auto reported = r.process.sent.back().as<session_packet_5a_t>();
    ASSERT_TRUE(reported);
    EXPECT_EQ(reported->enable_bandwidth_limit, 5000u);
    EXPECT_EQ(reported->limit_after, 30u);
    // (0, 0) stores zeros and leaves the link's limit as it was.
    EXPECT_TRUE(r.step(test::packet_msg(r.peer.source(), new rate_limit_packet_t(1, 0, 0))));
    EXPECT_EQ(r.host->rate(), 0u);
    EXPECT_EQ(r.host->rate_hold(), 0u);
    EXPECT_EQ(r.peer.rate_limits.size(), 1u);
    // A refusal changes nothing.
    EXPECT_TRUE(r.step(test::packet_msg(r.peer.source(), new rate_limit_packet_t(2, 9, 9))));
    EXPECT_EQ(r.host->rate(), 0u);
    // The rate timer's expiry applies whatever is stored, 0 too.
    EXPECT_TRUE(
        r.step(fiber::msg_ref_t(new fiber::retry_timer_t::expired_t(&r.host->rate_timer()))));
    EXPECT_EQ(r.peer.rate_limits, (std::vector<std::uint32_t>{5000, 0}));
  });
}

TEST(common_step, a_hold_not_yet_over_arms_the_rate_timer) {
  fiber::test::run_in_fiber([] {
    rig_t r;
    r.host->start_session_clock();
    r.host->set_session_seconds_for_test(10);
    r.host->apply_rate_limit(5000, 30, false);
    EXPECT_TRUE(r.peer.rate_limits.empty());
    EXPECT_EQ(r.host->rate_timer().attempts(), 1u);
    // Before the session starts nothing is applied or armed.
    rig_t early;
    early.host->apply_rate_limit(5000, 0, false);
    EXPECT_TRUE(early.peer.rate_limits.empty());
    EXPECT_EQ(early.host->rate_timer().attempts(), 0u);
  });
}

TEST(common_step, passes_rate_requests_and_text_maps_between_the_links) {
  fiber::test::run_in_fiber([] {
    rig_t r;
    EXPECT_TRUE(r.step(test::packet_msg(r.process.source(), new session_packet_5a_t(700, 5))));
    auto asked = r.peer.pushed.at(0).as<rate_limit_packet_t>();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->kind, 0);
    EXPECT_EQ(asked->rate, 700u);
    EXPECT_EQ(asked->hold_seconds, 5u);

    string_map_t map;
    map.set("k", "v");
    EXPECT_TRUE(r.step(test::packet_msg(r.peer.source(), new session_properties_packet_t(map))));
    auto to_process = r.process.sent.at(0).as<text_map_packet_t>();
    ASSERT_TRUE(to_process);
    EXPECT_EQ(*to_process->texts.find("k"), base::string_t("v"));

    // Not to a peer without text maps (version 0), then to one with them.
    EXPECT_TRUE(r.step(test::packet_msg(r.process.source(), new text_map_packet_t(map))));
    EXPECT_EQ(r.peer.pushed.size(), 1u);
    r.host->set_peer_version(4);
    EXPECT_TRUE(r.step(test::packet_msg(r.process.source(), new text_map_packet_t(map))));
    EXPECT_EQ(test::ids_of(r.peer.pushed), (std::vector<std::uint8_t>{0x4f, 0x50}));
  });
}

TEST(common_step, a_packet_is_taken_only_from_its_own_link) {
  fiber::test::run_in_fiber([] {
    rig_t r;
    const result_t reason = result_t::from_desk_rt_code(desk_rt_user_close);
    // A 0x02 of the process link and a 0x0b of the peer link match nothing.
    EXPECT_TRUE(r.step(test::packet_msg(r.process.source(), new session_packet_02_b_t(reason))));
    EXPECT_TRUE(r.step(test::packet_msg(r.peer.source(), new session_result_packet_t(reason))));
    EXPECT_TRUE(r.process.sent.empty());
    EXPECT_TRUE(r.peer.pushed.empty());
    // Kept for later, in order.
    EXPECT_TRUE(r.host->pending_messages().pop());
    EXPECT_TRUE(r.host->pending_messages().pop());
    EXPECT_FALSE(r.host->pending_messages().pop());
    // Without keep-unhandled nothing is kept.
    EXPECT_TRUE(r.host->handle_common_message(fiber::test::tag("x"), false, nullptr));
    EXPECT_FALSE(r.host->pending_messages().pop());
  });
}

}  // namespace
}  // namespace app
