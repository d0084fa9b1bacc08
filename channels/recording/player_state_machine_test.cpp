#include "channels/recording/player_state_machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channels/recording/player_messages.h"
#include "channels/recording/recording_test_util.h"
#include "fiber/core_msgs.h"
#include "platform/clock_source.h"

namespace app {
namespace {

using test::bytes_t;
using machine_t = player_state_machine_t;

struct fake_env_t : i_player_env_t {
  void to_owner(const fiber::msg_ref_t& msg) override { owner.push_back(msg); }
  void to_reader(const fiber::msg_ref_t& msg) override { reader.push_back(msg); }
  std::uint32_t add_timer(std::uint32_t delay_ms) override {
    delays.push_back(delay_ms);
    return ++last_id;
  }
  void cancel_timer(std::uint32_t id) override { cancelled.push_back(id); }

  // Names of what the owner got since the last call; injected packets as
  // "inject <type> <sequence>" and stream controls with their value.
  std::vector<std::string> take_owner() {
    std::vector<std::string> names;
    for (const auto& msg : owner) {
      if (auto* inject = fiber::msg_cast<inject_msg_t>(msg)) {
        const bytes_t bytes = test::bytes_of(inject->packet);
        std::string text =
            "inject " + std::to_string(bytes[0]) + " " + std::to_string(test::sequence_in(bytes));
        if (bytes[0] == stream_control_type) text += " value " + std::to_string(bytes.back());
        names.push_back(text);
      } else if (auto* time = fiber::msg_cast<inject_time_msg_t>(msg)) {
        names.push_back("time " + std::to_string(time->position_ms));
      } else if (auto* seek = fiber::msg_cast<inject_seek_status_t>(msg)) {
        names.push_back(std::string("seek ") + (seek->seeking ? "on " : "off ") +
                        std::to_string(seek->target_ms));
      } else {
        names.push_back(msg->name().c_str());
      }
    }
    owner.clear();
    return names;
  }
  std::vector<std::string> take_reader() {
    std::vector<std::string> names;
    for (const auto& msg : reader) names.push_back(msg->name().c_str());
    reader.clear();
    return names;
  }

  std::vector<fiber::msg_ref_t> owner;
  std::vector<fiber::msg_ref_t> reader;
  std::vector<std::uint32_t> delays;
  std::vector<std::uint32_t> cancelled;
  std::uint32_t last_id = 0;
};

class player_machine_test_t : public ::testing::Test {
 protected:
  player_machine_test_t() : machine_(60000, &env_) {}

  void send(fiber::msg_t* msg) { machine_.handle(fiber::msg_ref_t(msg)); }
  void packet(std::uint64_t time_ms, const bytes_t& bytes) {
    send(new pck_msg_t(test::blob_of(bytes), time_ms));
  }
  void frame(std::uint64_t time_ms) { packet(time_ms, test::frame_bytes(next_frame_++)); }
  void fire_timer() { send(new fiber::timer_msg_t(env_.last_id)); }
  std::string state() const { return machine_.state_name().c_str(); }

  platform::manual_clock_source_t time_;
  platform::scoped_clock_source_t use_time_{time_};
  fake_env_t env_;
  machine_t machine_;
  std::uint8_t next_frame_ = 0;
};

TEST_F(player_machine_test_t, starts_asking_for_a_packet_and_shows_what_is_due) {
  EXPECT_EQ(env_.take_reader(), (std::vector<std::string>{"next_msg_t"}));
  EXPECT_EQ(env_.take_owner(), (std::vector<std::string>{"inject_status_msg_t"}));
  EXPECT_EQ(state(), "state_play, pstate_wait_packet");
  frame(0);
  EXPECT_EQ(env_.take_owner(), (std::vector<std::string>{"inject 11 0"}));
  EXPECT_EQ(env_.take_reader(), (std::vector<std::string>{"next_msg_t"}));
  // A type no window takes is skipped, and the next one asked for.
  packet(0, test::chat_bytes("hi"));
  EXPECT_TRUE(env_.take_owner().empty());
  EXPECT_EQ(env_.take_reader(), (std::vector<std::string>{"next_msg_t"}));
}

TEST_F(player_machine_test_t, timers_at_rate_two_are_the_scaled_wait_capped_at_25_ms) {
  send(new set_speed_msg_t(2.0));
  env_.take_owner();
  frame(100);
  EXPECT_EQ(state(), "state_play, pstate_wait_timer");
  ASSERT_EQ(env_.delays, (std::vector<std::uint32_t>{25}));
  time_.advance_ms(35);  // the clock moves 70 ms
  fire_timer();
  EXPECT_EQ(env_.delays.back(), 15u) << "30 ms ahead at rate 2";
  EXPECT_TRUE(env_.take_owner().empty());
  time_.advance_ms(15);
  fire_timer();
  EXPECT_EQ(env_.take_owner(), (std::vector<std::string>{"inject 11 0"}));
  EXPECT_EQ(state(), "state_play, pstate_wait_packet");
  // A stale expiry of a replaced timer changes nothing.
  send(new fiber::timer_msg_t(1));
  EXPECT_EQ(state(), "state_play, pstate_wait_packet");
}

TEST_F(player_machine_test_t, a_seek_starts_at_1000_ms_from_the_position_not_at_999) {
  env_.take_owner();
  frame(5000);
  ASSERT_EQ(state(), "state_play, pstate_wait_timer");
  send(new seek_msg_t(999));
  EXPECT_EQ(state(), "state_play, pstate_wait_timer");
  EXPECT_TRUE(env_.take_owner().empty());
  send(new seek_msg_t(1000));
  EXPECT_EQ(state(), "state_seek, sstate_wait_packet");
  EXPECT_EQ(env_.cancelled.size(), 1u);
  // The held packet goes out first, then the streams are switched off.
  EXPECT_EQ(env_.take_owner(),
            (std::vector<std::string>{"seek on 1000", "inject 11 0", "inject 67 1 value 2",
                                      "inject 67 0 value 2"}));
  EXPECT_EQ(machine_.injected(), 1);

  // The same threshold in wait_packet.
  fake_env_t env;
  machine_t fresh(60000, &env);
  env.take_owner();
  fresh.handle(fiber::msg_ref_t(new seek_msg_t(999)));
  EXPECT_EQ(fresh.state(), machine_t::state_play);
  fresh.handle(fiber::msg_ref_t(new seek_msg_t(1000)));
  EXPECT_EQ(std::string(fresh.state_name().c_str()), "state_seek, sstate_wait_packet");
}

TEST_F(player_machine_test_t, a_forward_seek_holds_the_102nd_packet_until_the_renderer_is_ready) {
  send(new seek_msg_t(100000));
  env_.take_owner();
  env_.take_reader();
  for (int i = 0; i < 101; ++i) frame(static_cast<std::uint64_t>(10 * i));
  EXPECT_EQ(machine_.injected(), 101);
  EXPECT_EQ(env_.take_reader().size(), 101u);
  env_.take_owner();
  frame(1010);
  EXPECT_EQ(state(), "state_seek, sstate_wait_renderer");
  EXPECT_EQ(env_.take_owner(), (std::vector<std::string>{"get_renderer_state_msg_t"}));
  EXPECT_TRUE(env_.take_reader().empty());
  send(new renderer_ready_msg_t(true));
  EXPECT_EQ(state(), "state_seek, sstate_wait_packet");
  const std::vector<std::string> out = env_.take_owner();
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.front(), "inject 11 102") << "after the off control and 101 frames";
  EXPECT_EQ(env_.take_reader(), (std::vector<std::string>{"next_msg_t"}));
  // Reaching the target ends the seek with the streams back on.
  frame(100000);
  EXPECT_EQ(state(), "state_play, pstate_wait_packet");
  const std::vector<std::string> end = env_.take_owner();
  EXPECT_EQ(end,
            (std::vector<std::string>{"inject 11 103", "inject 67 104 value 4",
                                      "inject 67 1 value 4", "seek off 100000", "time 100000"}));
}

TEST_F(player_machine_test_t,
       pausing_while_a_timer_runs_shows_the_held_packet_and_stops_the_clock) {
  env_.take_owner();
  frame(400);
  time_.advance_ms(100);
  send(new set_paused_msg_t(true));
  EXPECT_EQ(state(), "state_pause");
  EXPECT_EQ(env_.take_owner(), (std::vector<std::string>{"inject 11 0"}));
  EXPECT_TRUE(machine_.clock().is_paused());
  time_.advance_ms(500);
  EXPECT_EQ(machine_.clock().position(), 100);
  packet(0, test::frame_bytes(1));
  EXPECT_EQ(state(), "state_pause") << "a packet while paused is dropped";
  env_.take_reader();
  send(new set_paused_msg_t(false));
  EXPECT_EQ(state(), "state_play, pstate_wait_packet");
  EXPECT_EQ(env_.take_reader(), (std::vector<std::string>{"next_msg_t"}));
}

TEST_F(player_machine_test_t, after_the_end_reset_restarts_and_flushes_all_three_streams) {
  env_.take_owner();
  frame(0);
  send(new stream_finished_msg_t);
  EXPECT_EQ(state(), "state_idle");
  EXPECT_EQ(env_.take_owner(), (std::vector<std::string>{"inject 11 0", "time 60000"}));
  env_.take_reader();
  send(new reset_playback_msg_t);
  EXPECT_EQ(state(), "state_play, pstate_restart");
  EXPECT_EQ(env_.take_reader(), (std::vector<std::string>{"reset_playback_msg_t"}));
  EXPECT_EQ(env_.take_owner(),
            (std::vector<std::string>{"inject 67 1 value 1", "inject 67 0 value 1",
                                      "inject 67 0 value 1"}));
  send(new set_speed_msg_t(3.0));
  EXPECT_EQ(machine_.clock().rate(), 1.0) << "unexpected in play/restart";
  send(new reset_playback_ack_t);
  EXPECT_EQ(state(), "state_play, pstate_wait_packet_renderer");
  EXPECT_EQ(env_.take_owner(),
            (std::vector<std::string>{"inject_status_msg_t", "inject 67 2 value 4",
                                      "inject 67 1 value 4", "get_renderer_state_msg_t"}));
  send(new renderer_ready_msg_t(true));
  packet(0, test::frame_bytes(0));
  EXPECT_EQ(env_.take_owner(), (std::vector<std::string>{"inject 11 3"}))
      << "numbering continues after what the viewer saw";
}

TEST_F(player_machine_test_t, a_backward_seek_drains_rewinds_and_replays_from_the_start) {
  env_.take_owner();
  time_.advance_ms(3000);
  frame(3000);
  env_.take_owner();
  env_.take_reader();
  send(new seek_msg_t(500));
  EXPECT_EQ(state(), "state_seek, sstate_restart");
  EXPECT_EQ(env_.take_reader(), (std::vector<std::string>{"reset_playback_msg_t"}));
  send(new reset_playback_ack_t);
  EXPECT_EQ(state(), "state_seek, sstate_wait_packet");
  EXPECT_EQ(machine_.clock().position(), 0);
  env_.take_owner();
  frame(0);
  frame(600);
  EXPECT_EQ(state(), "state_play, pstate_wait_packet");
  EXPECT_EQ(machine_.clock().position(), 600);
}

TEST_F(player_machine_test_t, the_end_while_draining_still_restarts) {
  env_.take_owner();
  packet(0, test::frame_bytes(0, 2));  // a frame whose second part never comes
  send(new set_paused_msg_t(true));
  send(new seek_msg_t(0));  // within the threshold
  env_.take_reader();
  send(new set_paused_msg_t(false));
  send(new reset_playback_msg_t);
  EXPECT_EQ(state(), "state_play, pstate_flush");
  send(new stream_finished_msg_t);
  EXPECT_EQ(state(), "state_play, pstate_restart");
  EXPECT_EQ(env_.take_reader().back(), "reset_playback_msg_t");
}

TEST_F(player_machine_test_t, a_forward_seek_while_paused_ends_paused_at_its_target) {
  env_.take_owner();
  send(new set_paused_msg_t(true));
  EXPECT_EQ(state(), "state_pause_wait_packet");
  frame(0);
  EXPECT_EQ(state(), "state_pause") << "the paused picture shows the next packet";
  env_.take_reader();
  send(new seek_msg_t(5000));
  EXPECT_EQ(state(), "state_seek, sstate_wait_packet");
  EXPECT_EQ(env_.take_reader(), (std::vector<std::string>{"next_msg_t"}));
  frame(2000);
  frame(6000);
  EXPECT_EQ(state(), "state_pause_wait_packet");
  EXPECT_TRUE(machine_.clock().is_paused());
  EXPECT_EQ(machine_.clock().position(), 6000);
  time_.advance_ms(300);
  EXPECT_EQ(machine_.clock().position(), 6000);
  frame(6100);
  EXPECT_EQ(state(), "state_pause");
}

TEST_F(player_machine_test_t, a_busy_renderer_holds_the_packet_until_it_is_ready) {
  env_.take_owner();
  send(new renderer_ready_msg_t(false));
  EXPECT_EQ(state(), "state_play, pstate_wait_packet_renderer");
  env_.take_reader();
  frame(0);
  EXPECT_EQ(state(), "state_play, pstate_wait_renderer");
  EXPECT_TRUE(env_.take_owner().empty());
  EXPECT_TRUE(env_.take_reader().empty());
  send(new renderer_ready_msg_t(true));
  EXPECT_EQ(state(), "state_play, pstate_wait_packet");
  EXPECT_EQ(env_.take_owner(), (std::vector<std::string>{"inject 11 0"}));
  EXPECT_EQ(env_.take_reader(), (std::vector<std::string>{"next_msg_t"}));
  // A renderer that falls behind while a packet waits for its time.
  frame(500);
  send(new renderer_ready_msg_t(false));
  EXPECT_EQ(state(), "state_play, pstate_wait_renderer");
  EXPECT_EQ(env_.cancelled.size(), 1u);
  send(new renderer_ready_msg_t(true));
  EXPECT_EQ(state(), "state_play, pstate_wait_timer");
}

}  // namespace
}  // namespace app
