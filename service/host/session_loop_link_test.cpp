// The session loop's reports and answers: link figures, route and block
// limit to the session process, the peer's session events and permission
// notices, the session process's actions.

#include <gtest/gtest.h>

#include "fiber/core_msgs.h"
#include "fiber/test_helpers.h"
#include "protocol/peer/auth_packets.h"
#include "protocol/peer/feature_packets.h"
#include "protocol/service/capability_packets.h"
#include "protocol/service/link_packets.h"
#include "protocol/session/action_packets.h"
#include "protocol/session/host_link_packets.h"
#include "protocol/session/setup_packets.h"
#include "relay/socket/nyx_socket.h"
#include "relay/vconn/send_buffer.h"
#include "service/host/host_messages.h"
#include "service/host/session_loop_test_util.h"
#include "service/host/switch_sides.h"

namespace app {
namespace {

using test::deliver;
using test::quit;
using test::scripted_loop_t;

TEST(session_loop_link, the_session_process_hears_figures_route_and_block_limit) {
  fiber::test::run_in_fiber([&] {
    scripted_loop_t loop;
    loop.context = {true, true, true, 20};
    loop.peer.route = 2;
    loop.peer.figures.rate = 12.5;
    loop.peer.figures.counters[1] = 6;
    int figures = 0;
    loop.process.on_send = [&](const test::sent_packet_t& sent) {
      if (sent.id() != 0x11 || ++figures != 2) return;
      // Two reports a second apart; then the buffer narrows and the route changes.
      fiber::post(
          fiber::current(),
          fiber::msg_ref_t(new tqnet::block_limit_msg_t(
              static_cast<tqnet::send_buffer_t*>(const_cast<void*>(loop.peer.source())), 2)));
      fiber::post(fiber::current(),
                  fiber::msg_ref_t(new tqnet::nyx_socket_t::reroute_msg_t(&loop.peer.end)));
      quit();
    };
    loop.run([](session_host_t&) {});
    EXPECT_EQ(loop.peer.block_limits_applied, 1);
    EXPECT_TRUE(loop.peer.reroutes_watched);
    // The send buffer keeps its figures in the mode they are read in.
    EXPECT_EQ(loop.peer.statistics_modes,
              (std::vector<std::pair<std::uint8_t, double>>{{1, 0.75}}));
    // The route first, the session's start, two figures, the block limit, the route again.
    EXPECT_EQ(test::ids_of(loop.process.sent),
              (std::vector<std::uint8_t>{0x10, 0x17, 0x11, 0x11, 0x05, 0x10}));
    const auto route = loop.process.sent[0].as<peer_connection_packet_t>();
    EXPECT_EQ(route->route_kind, 2);
    EXPECT_EQ(route->cipher, base::string_t("TLS_TEST"));
    const auto stats = loop.process.sent[2].as<link_stats_packet_t>();
    EXPECT_DOUBLE_EQ(stats->rate, 12.5);
    EXPECT_EQ(stats->counters[1], 6u);
    const auto state = loop.process.sent[4].as<link_state_packet_t>();
    EXPECT_EQ(state->sequence, 0);
    EXPECT_TRUE(state->flag);
    const auto* told = loop.sent_to_processes(0x50);
    ASSERT_NE(told, nullptr);
    EXPECT_EQ(told->role, session_host_t::process_role);
    EXPECT_EQ(told->sub_id, 1000u);
    const auto report = told->packet.as<session_packet_50_t>();
    EXPECT_TRUE(report->flag);
    EXPECT_EQ(report->second_value, 1u);
  });
}

TEST(session_loop_link, without_the_context_the_loop_reports_nothing_of_the_link) {
  fiber::test::run_in_fiber([&] {
    scripted_loop_t loop;
    loop.run([&](session_host_t&) {
      fiber::post(fiber::current(),
                  fiber::msg_ref_t(new tqnet::nyx_socket_t::reroute_msg_t(&loop.peer.end)));
      quit();
    });
    EXPECT_EQ(test::ids_of(loop.process.sent), (std::vector<std::uint8_t>{0x17}));
    EXPECT_EQ(loop.peer.block_limits_applied, 0);
    EXPECT_FALSE(loop.peer.reroutes_watched);
    EXPECT_TRUE(loop.peer.statistics_modes.empty());
  });
}

// A switch of sides that goes through at once and turns the loop around.
class turning_switch_env_t : public i_switch_env_t {
 public:
  turning_switch_env_t(session_loop_env_t& loop, test::scripted_process_t& process)
      : loop_(loop), process_(process) {}
  void send_peer(const base::auto_acquire_t<tqnet::packet_t>&) override {}
  void send_process(const base::auto_acquire_t<tqnet::packet_t>&) override {}
  void close_recording() override {}
  void notify_control_process() override {}
  const tqnet::peer_info_t& vouched_peer() override { return peer_; }
  config::config_provider_t* settings() override { return nullptr; }
  void close_process_link() override {}
  void set_file_transfer_types(bool) override {}
  void set_incoming(bool incoming) override {
    loop_.incoming = incoming;
    sent_before_turn = process_.sent.size();
  }
  void repost_pending() override {}
  wait_t wait_peer_hello(std::uint32_t, user_identity_t&) override { return wait_t::arrived; }
  void start_session_process(const user_identity_t&) override {}
  bool wait_session_ready() override { return true; }
  void attach_frontend() override {}
  wait_t wait_frontend_identity(user_identity_t&) override { return wait_t::arrived; }
  void send_hello(const user_identity_t&) override {}
  bool wait_frontend_ready(base::string_t&) override { return true; }
  void start_recording(const base::string_t&) override {}
  void send_state(std::uint8_t) override {}

  std::size_t sent_before_turn = 0;

 private:
  session_loop_env_t& loop_;
  test::scripted_process_t& process_;
  tqnet::peer_info_t peer_;
};

// Only the controlled side reports figures: a switch of sides starts them
// on the machine that becomes controlled and stops them on the other.
TEST(session_loop_link, figures_follow_the_side_a_switch_of_sides_leaves_this_machine_on) {
  for (const bool becomes_controlled : {true, false}) {
    SCOPED_TRACE(becomes_controlled);
    fiber::test::run_in_fiber([&] {
      scripted_loop_t loop;
      loop.env.incoming = !becomes_controlled;
      loop.context = {!becomes_controlled, false, false, 20};
      turning_switch_env_t turning(loop.env, loop.process);
      loop.env.switch_env = &turning;
      int figures = 0;
      loop.process.on_send = [&](const test::sent_packet_t& sent) {
        if (sent.id() == 0x11 && ++figures == 3 && becomes_controlled) quit();
      };
      loop.run([&](session_host_t& host) {
        if (becomes_controlled) {
          deliver(loop.process.source(),
                  new session_action_packet_t(session_action_packet_t::kind_switch_sides));
        } else {
          deliver(loop.peer.source(), new session_packet_18_t(1));
        }
        // The bound: the session timer ends the session.
        host.session_timer().start(becomes_controlled ? 10000 : 300);
      });
      std::size_t after_turn = 0;
      for (std::size_t i = turning.sent_before_turn; i < loop.process.sent.size(); ++i) {
        if (loop.process.sent[i].id() == 0x11) ++after_turn;
      }
      if (becomes_controlled) {
        EXPECT_EQ(after_turn, 3u);
        EXPECT_EQ(loop.peer.statistics_modes,
                  (std::vector<std::pair<std::uint8_t, double>>{{1, 0.75}}));
      } else {
        EXPECT_EQ(after_turn, 0u);
      }
    });
  }
}

TEST(session_loop_link, the_peers_session_events_reach_the_session_process) {
  fiber::test::run_in_fiber([&] {
    struct case_t {
      std::uint8_t kind;
      std::uint32_t flags;
      std::uint8_t id;      // what the session process gets; 0: nothing
      std::uint32_t value;  // its step or action kind
    };
    const case_t cases[] = {
        {2, 0, 0x14, 3},
        {2, 4, 0x14, 14},
        {6, 0, 0x17, 5},
        {9, 0, 0x17, 7},
        {10, 0, 0x17, 8},
        {11, 0, 0x17, 9},
        {12, 0, 0x14, 8},
        {13, 0, 0x14, 9},
        // Without a switch of sides, and kinds the loop has no answer for.
        {7, 0, 0, 0},
        {4, 0, 0, 0},
        {5, 0, 0, 0},
        {40, 0, 0, 0},
    };
    for (const case_t& c : cases) {
      SCOPED_TRACE(unsigned{c.kind});
      scripted_loop_t loop;
      loop.run([&](session_host_t&) {
        deliver(loop.peer.source(), new session_packet_18_t(c.kind, c.flags));
        quit();
      });
      std::vector<test::sent_packet_t> sent = loop.process.sent;
      ASSERT_FALSE(sent.empty());
      sent.erase(sent.begin());  // the session's start
      if (c.id == 0) {
        EXPECT_TRUE(sent.empty());
        continue;
      }
      ASSERT_EQ(test::ids_of(sent), (std::vector<std::uint8_t>{c.id}));
      if (c.id == 0x14) {
        EXPECT_EQ(sent[0].as<session_packet_14_t>()->step, c.value);
      } else {
        EXPECT_EQ(sent[0].as<session_action_packet_t>()->kind, c.value);
      }
    }
  });
}

TEST(session_loop_link, a_replaced_peer_process_is_resynchronised_or_ends_the_loop) {
  fiber::test::run_in_fiber([&] {
    for (const std::uint8_t answer : {5, 7}) {
      SCOPED_TRACE(unsigned{answer});
      scripted_loop_t loop;
      loop.process.on_send = [&](const test::sent_packet_t& sent) {
        if (sent.id() != 0x14) return;
        deliver(loop.process.source(), new session_packet_14_t(answer));
        quit();
      };
      loop.run([&](session_host_t&) { deliver(loop.peer.source(), new session_packet_18_t(3)); });
      EXPECT_EQ(loop.process.sent.back().as<session_packet_14_t>()->step, 4);
      if (answer == 5) {
        // The quit's end reason after it.
        ASSERT_EQ(test::ids_of(loop.peer.pushed), (std::vector<std::uint8_t>{0x18, 0x02}));
        EXPECT_EQ(loop.peer.pushed[0].as<session_packet_18_t>()->kind, 4);
        EXPECT_FALSE(loop.ended_by_itself);
      } else {
        EXPECT_TRUE(loop.peer.pushed.empty());
        EXPECT_TRUE(loop.ended_by_itself);
      }
    }
  });
}

TEST(session_loop_link, the_session_processs_actions_reach_the_peer_and_the_control_process) {
  fiber::test::run_in_fiber([&] {
    scripted_loop_t loop;
    loop.run([&](session_host_t&) {
      // Clipboard text on, files off: the control process hears the files went off.
      auto* clipboard = new session_action_packet_t(session_action_packet_t::kind_clipboard_sync);
      clipboard->flags = session_action_packet_t::clipboard_text;
      deliver(loop.process.source(), clipboard);
      deliver(loop.process.source(), new session_action_packet_t(6, "first", "second"));
      auto* text = new session_action_packet_t(session_action_packet_t::kind_text);
      text->text = "a line";
      deliver(loop.process.source(), text);
      deliver(loop.process.source(), new session_action_packet_t(99));
      quit();
    });
    // The quit's end reason after it.
    ASSERT_EQ(test::ids_of(loop.peer.pushed), (std::vector<std::uint8_t>{0x18, 0x02}));
    const auto event = loop.peer.pushed[0].as<session_packet_18_t>();
    EXPECT_EQ(event->kind, 8);
    EXPECT_EQ(event->first_text, base::string_t("first"));
    EXPECT_EQ(event->second_text, base::string_t("second"));
    std::vector<std::uint32_t> control_kinds;
    for (const auto& sent : loop.services.to_processes) {
      if (sent.role != session_host_t::control_role || sent.packet.id() != 0x1d) continue;
      control_kinds.push_back(sent.packet.as<service_packet_1d_t>()->kind);
    }
    EXPECT_EQ(control_kinds, (std::vector<std::uint32_t>{4, 1}));
  });
}

TEST(session_loop_link, the_peers_permission_notice_opens_the_clipboard_with_the_process_bits) {
  fiber::test::run_in_fiber([&] {
    // No chosen permissions: the peer's notices decide, the process's bits enable.
    struct case_t {
      std::uint32_t bits;
      bool passes;
    };
    for (const case_t c : {case_t{1, true}, case_t{0, false}}) {
      SCOPED_TRACE(c.bits);
      scripted_loop_t loop;
      loop.run([&](session_host_t& host) {
        host.set_clipboard_bits(c.bits);
        deliver(loop.peer.source(),
                new permission_notice_packet_t(permission_clipboard,
                                               permission_allowed | permission_supported));
        envelope_ref_t envelope(new channel_envelope_packet_t());
        const std::uint8_t payload[] = {0x11, 1};
        envelope->payload.append(payload, 2);
        host.post_forward(envelope);
        quit();
      });
      EXPECT_EQ(loop.raw.size(), c.passes ? 1u : 0u);
    }
  });
}

TEST(session_loop_link, activity_is_reported_once_until_the_next_tick) {
  fiber::test::run_in_fiber([&] {
    scripted_loop_t loop;
    loop.context.activity_ms = 20;
    int ticks = 0;
    auto chat = [](session_host_t& host) {
      envelope_ref_t envelope(new channel_envelope_packet_t());
      const std::uint8_t payload[] = {0x1b, 1};
      envelope->payload.append(payload, 2);
      envelope->flags = 2;  // the chat channel
      host.post_forward(envelope);
    };
    session_host_t* running = nullptr;
    loop.process.on_send = [&](const test::sent_packet_t& sent) {
      if (sent.id() != 0x17 || sent.as<session_action_packet_t>()->kind != 13) return;
      // The tick's report: the flag is clear again, and one more chat reports at once.
      if (++ticks == 2) chat(*running);
      if (ticks == 3) quit();
    };
    loop.run([&](session_host_t& host) {
      running = &host;
      chat(host);
      chat(host);
    });
    std::vector<std::uint32_t> kinds;
    for (const auto& sent : loop.process.sent) {
      if (sent.id() == 0x17) kinds.push_back(sent.as<session_action_packet_t>()->kind);
    }
    // The start, the first chat's report, the tick's, the third chat's.
    EXPECT_EQ(kinds, (std::vector<std::uint32_t>{14, 13, 13, 13}));
  });
}

TEST(session_loop_link, a_vpn_session_needs_the_feature_on_both_sides) {
  struct case_t {
    std::uint32_t type;
    const char* setting;  // null: not set
    bool peer_has_vpn;
    bool runs;
  };
  const case_t cases[] = {
      {200, "true", true, true},   {200, "false", true, false}, {200, nullptr, true, false},
      {200, "true", false, false}, {61, "false", false, true},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.type << " " << (c.setting ? c.setting : "-") << " " << c.peer_has_vpn);
    fiber::test::run_in_fiber([&] {
      test::memory_store_t store;
      if (c.setting != nullptr) store.set("tq.features.vpn", c.setting);
      scripted_loop_t loop;
      loop.services.store = &store.store;
      loop.session_type = c.type;
      loop.run([&](session_host_t& host) {
        if (c.peer_has_vpn) host.peer_capabilities().bits |= 0x4000000;
        quit();
      });
      const std::vector<std::uint8_t> ids = test::ids_of(loop.process.sent);
      if (c.runs) {
        EXPECT_EQ(ids.front(), 0x17);
        return;
      }
      // No start: the reason to both sides, and the quit left untaken.
      EXPECT_EQ(ids, (std::vector<std::uint8_t>{0x0b}));
      ASSERT_EQ(test::ids_of(loop.peer.pushed), (std::vector<std::uint8_t>{0x02}));
      EXPECT_EQ(loop.peer.pushed[0].as<session_packet_02_b_t>()->reason,
                result_t::from_desk_rt_code(desk_rt_vpn_not_supported));
      EXPECT_TRUE(loop.ended_by_itself);
    });
  }
}

TEST(session_loop_link, envelopes_go_by_their_channel_word_whatever_session_they_name) {
  fiber::test::run_in_fiber([&] {
    scripted_loop_t loop;
    auto envelope = [](std::uint8_t id, std::uint32_t addressed, std::uint32_t channel) {
      auto* made = new channel_envelope_packet_t();
      made->payload.append(&id, 1);
      made->channel_id = addressed;
      made->flags = channel;
      return made;
    };
    loop.run([&](session_host_t& host) {
      // As the session's channel sends them: every host (-1), channel 0.
      deliver(loop.process.source(), envelope(0x33, 0xFFFFFFFFu, 0));
      deliver(loop.process.source(), envelope(0x34, 0xFFFFFFFFu, 7));
      // A desktop component's: its session number, channel 0.
      host.post_forward(envelope_ref_t(envelope(0x35, 12, 0)));
      quit();
    });
    EXPECT_EQ(loop.raw, (std::vector<std::vector<std::uint8_t>>{{0x33}, {0x35}}));
  });
}

}  // namespace
}  // namespace app
