/*
 * Tests playback with real Opus packets and an output that pulls when the test tells it to, so
 * queue lengths can be checked pull by pull. The first tests feed on_packet() directly; the later
 * ones put a gate in front and send it numbered frames and controls. Starting and stopping go
 * through the dispatcher's control thread. The queue, the drop count and the playing state carry
 * over within a test, so later steps build on earlier ones.
 */
#include "channels/audio/session_audio.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/dispatch/dispatch_test_util.h"
#include "base/dispatch/event_dispatcher.h"
#include "base/sync/wake_pipe.h"
#include "channels/audio/audio_gate.h"
#include "channels/audio/audio_test_util.h"
#include "channels/audio/opus_codec.h"
#include "platform/audio/audio_test_util.h"
#include "protocol/channel/fake_packet_link_test_util.h"
#include "protocol/peer/feature_packets.h"

namespace app {
namespace {

const audio_format_t stereo{audio_format_t::signed_int, 2, 16, 48000};

// Encoded frames of a tone whose amplitude numbers the frame, so that a
// played frame tells which one it was.
class numbered_frames_t {
 public:
  // Frame 0 has amplitude 1000 and frame 3 has 2500. The tones all start at sample 0, so amplitude
  // is what tells them apart.
  base::auto_blob_t frame(int index) {
    const auto pcm = test::as_bytes(test::tone_samples(960, 1000, 1000.0 + 500 * index, 0));
    base::auto_blob_t packet;
    encoder_.encode({&stereo, 3840, pcm.data()}, packet);
    return packet;
  }

 private:
  opus_encoder_t encoder_{1, stereo};
};

class session_audio_fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dispatcher_.start();
    start();
  }
  void TearDown() override {
    // The gate holds a pointer to playback_, so it is stopped first; both stop while the
    // dispatcher still runs, since the calls are carried out on its control thread.
    base::test::on_control_thread(dispatcher_, [&] {
      if (gate_) gate_->stop();
      playback_.stop();
    });
    gate_.reset();
    dispatcher_.stop();
  }
  void start() {
    base::test::on_control_thread(dispatcher_, [&] { playback_.start(); });
  }
  void stop() {
    base::test::on_control_thread(dispatcher_, [&] { playback_.stop(); });
  }
  // Made on request, so that tests of the queue alone run without a gate.
  void start_gate() {
    gate_ = std::make_unique<audio_gate_t>(&link_, &dispatcher_, &wake_, &playback_);
    base::test::on_control_thread(dispatcher_, [&] { gate_->start(); });
  }
  // Numbering starts at 0 again on each call, so two calls in one test queue equal tones.
  void queue_frames(int count) {
    for (int i = 0; i < count; ++i) {
      const base::auto_blob_t packet = frames_.frame(i);
      playback_.on_packet(packet.data(), packet.size());
    }
  }
  // 0x12 or 0x43 as it arrives on the session's channel.
  void receive_frame(std::uint8_t generation, int index) {
    const audio_data_packet_t packet(generation, frames_.frame(index));
    deliver(packet);
  }
  // Controls are pushed into the gate directly, while frames travel through the link and its
  // handler.
  void receive_control(std::uint8_t generation, std::uint64_t flags) {
    const base::auto_acquire_t<feature_control_packet_t> packet(
        new feature_control_packet_t(2, generation, flags));
    gate_->push_control(packet);
  }
  // A second fake link is used just to turn the packet into its wire bytes, which link_ then
  // delivers as if they had been received.
  void deliver(const tqnet::packet_t& packet) {
    test::fake_packet_link_t sender;
    sender.send(packet, 1, 0);
    ASSERT_TRUE(link_.deliver(sender.sent.back().bytes));
  }

  // playback_ takes pointers to the dispatcher and the output, so both are declared before it and
  // outlive it.
  base::event_dispatcher_t dispatcher_{1};
  base::wake_pipe_t wake_;
  platform::test::pulled_audio_playback_t output_;
  session_audio_t playback_{&output_, &dispatcher_, 0, 1};
  test::fake_packet_link_t link_;
  std::unique_ptr<audio_gate_t> gate_;
  numbered_frames_t frames_;
};

TEST_F(session_audio_fixture, ten_frames_never_start_playback_and_the_eleventh_does) {
  // Ten is one short of start_frames, so the output must still be closed.
  queue_frames(10);
  EXPECT_FALSE(playback_.playing());
  EXPECT_FALSE(output_.running());
  EXPECT_EQ(playback_.queued(), 10u);
  queue_frames(1);
  EXPECT_TRUE(playback_.playing());
  EXPECT_TRUE(output_.running());
}

TEST_F(session_audio_fixture, a_pull_finding_eleven_frames_drops_seven_and_plays_the_next) {
  // The reserve of 11 starts the output; its first pull plays the eighth.
  // Later, 20 queued shrink by 8 per pull while 11 or more are left.
  const struct {
    int queue;
    std::vector<std::uint32_t> left_after_each_pull;
    std::uint64_t dropped_after;
  } rounds[] = {{11, {3, 2, 1, 0}, 7}, {20, {12, 4, 3}, 21}};
  for (const auto& round : rounds) {
    SCOPED_TRACE(round.queue);
    // The second round finds the queue empty and the output already running. Its first pull takes
    // 20 - 7 - 1 = 12, the next 12 - 7 - 1 = 4, and the third finds too few to cut and leaves 3.
    // Two cuts of seven on top of the first round's make 21.
    queue_frames(round.queue);
    for (std::uint32_t left : round.left_after_each_pull) {
      output_.pull_frames(1);
      EXPECT_EQ(playback_.queued(), left);
    }
    EXPECT_EQ(playback_.dropped(), round.dropped_after);
  }
  EXPECT_EQ(output_.empty_pulls, 0);
}

TEST_F(session_audio_fixture, frames_the_output_does_not_pull_stay_bounded) {
  // A peer sending faster than the output plays: the oldest frames go.
  queue_frames(session_audio_t::max_frames + 30);
  // 80 frames go in and none is pulled, so 50 stay and the 30 oldest count as dropped.
  EXPECT_EQ(playback_.queued(), session_audio_t::max_frames);
  EXPECT_EQ(playback_.dropped(), 30u);
}

TEST_F(session_audio_fixture, an_empty_queue_plays_silence_and_playback_goes_on) {
  queue_frames(11);
  // Four pulls empty a queue of 11, because the first one cuts seven frames before it plays.
  for (int i = 0; i < 4; ++i) output_.pull_frames(1);
  ASSERT_EQ(playback_.queued(), 0u);
  const auto silent = output_.pull_frames(2);
  EXPECT_EQ(output_.empty_pulls, 2);
  EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](std::int16_t s) { return s == 0; }));
  queue_frames(1);
  EXPECT_EQ(playback_.queued(), 1u) << "no new reserve is needed while playing";
  const auto sound = output_.pull_frames(1);
  EXPECT_EQ(output_.empty_pulls, 2);
  EXPECT_FALSE(std::all_of(sound.begin(), sound.end(), [](std::int16_t s) { return s == 0; }));
}

TEST_F(session_audio_fixture, a_frame_that_does_not_decode_is_queued_as_silence) {
  const std::uint8_t garbage[] = {0x03, 0x00};
  // The packet fails to decode, yet a zeroed frame takes its place in the queue ahead of the tone
  // that follows.
  playback_.on_packet(garbage, sizeof garbage);
  queue_frames(1);
  ASSERT_EQ(playback_.queued(), 2u);
  std::uint8_t buffer[3840];
  // Filled with 0x55 so that zeros afterwards prove that fill() wrote a silent frame and did not
  // just leave the buffer alone.
  std::memset(buffer, 0x55, sizeof buffer);
  ASSERT_TRUE(playback_.fill(stereo, 3840, buffer)) << "a frame, not a gap";
  EXPECT_TRUE(std::all_of(buffer, buffer + sizeof buffer, [](std::uint8_t b) { return b == 0; }));
  ASSERT_TRUE(playback_.fill(stereo, 3840, buffer));
  EXPECT_FALSE(std::all_of(buffer, buffer + sizeof buffer, [](std::uint8_t b) { return b == 0; }));
}

TEST_F(session_audio_fixture, a_pull_of_another_shape_gets_silence) {
  queue_frames(1);
  std::uint8_t buffer[1920];
  const audio_format_t mono{audio_format_t::signed_int, 1, 16, 48000};
  EXPECT_FALSE(playback_.fill(mono, 1920, buffer));
  // The mismatched pull answers false but still uses up the frame.
  EXPECT_EQ(playback_.queued(), 0u);
}

TEST_F(session_audio_fixture, packets_before_start_are_ignored_and_a_restart_primes_again) {
  stop();
  // Stopping released the decoder, and without one packets are discarded before they reach the
  // queue.
  queue_frames(3);
  EXPECT_EQ(playback_.queued(), 0u);
  start();
  queue_frames(11);
  ASSERT_TRUE(output_.running());
  stop();
  EXPECT_FALSE(output_.running());
  EXPECT_FALSE(playback_.playing());
  start();
  for (int i = 0; i < 7; ++i) output_.pull_frames(1);  // nothing runs: no effect
  // Had a stream still been running, the first of these pulls would have cut the backlog and
  // played a frame, leaving three.
  EXPECT_EQ(playback_.queued(), 11u) << "queued frames stay across a stop";
  // The queue already holds the reserve: the next frame starts the output.
  queue_frames(1);
  EXPECT_TRUE(output_.running());
}

TEST_F(session_audio_fixture, the_gate_passes_frames_in_order_unless_paused) {
  start_gate();
  struct step_t {
    char kind;  // 'f' frame, 'c' control with flags
    std::uint64_t flags;
    std::uint32_t queued_after;
  };
  // Generations 0, 1, ... in this order.
  const step_t steps[] = {
      {'f', 0, 1}, {'c', 2, 1}, {'f', 0, 1},  // paused by 2
      {'c', 1, 1}, {'f', 0, 2},               // resumed by 1
      {'c', 3, 2}, {'f', 0, 2},               // 3 leaves it paused
      {'c', 4, 2}, {'f', 0, 3},               // resumed by 4
      {'c', 6, 3}, {'f', 0, 3},               // 6: paused (bit 1 last)
  };
  // Frames and controls share one numbering, so a control uses up a generation as well; without
  // the increment after it the next frame would repeat its number.
  std::uint8_t generation = 0;
  // Frames that arrive while paused are discarded, not held back: the resuming control leaves the
  // count at 1, and it grows with the next frame. Flags 3 and 6 combine a resuming bit with the
  // pausing bit 2, and in both the pause wins.
  for (const step_t& s : steps) {
    SCOPED_TRACE(int{generation});
    if (s.kind == 'f') {
      receive_frame(generation, generation);
    } else {
      receive_control(generation, s.flags);
    }
    ++generation;
    EXPECT_EQ(playback_.queued(), s.queued_after);
  }
  EXPECT_TRUE(gate_->paused());
}

TEST_F(session_audio_fixture, the_gate_waits_for_missing_generations) {
  start_gate();
  // Generations 1 and 2 arrive ahead of 0 and are held; the arrival of 0 lets all three through at
  // once.
  receive_frame(1, 1);
  receive_frame(2, 2);
  EXPECT_EQ(playback_.queued(), 0u);
  receive_frame(0, 0);
  EXPECT_EQ(playback_.queued(), 3u);
  // Stopped, the gate takes no frames from the channel.
  base::test::on_control_thread(dispatcher_, [&] { gate_->stop(); });
  // Sent by hand because the fixture's deliver() asserts that the link accepts the bytes, and here
  // they must be refused.
  test::fake_packet_link_t sender;
  sender.send(audio_data_packet_t(3, frames_.frame(3)), 1, 0);
  EXPECT_FALSE(link_.deliver(sender.sent.back().bytes));
  EXPECT_EQ(playback_.queued(), 3u);
}

TEST_F(session_audio_fixture, a_gate_that_waits_too_long_starts_again_at_the_arriving_frame) {
  start_gate();
  struct case_t {
    const char* title;
    int first_generation;  // -1: every frame repeats generation 9
  };
  const case_t cases[] = {{"a stream that began before the gate", 57},
                          {"a peer repeating one number", -1}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.title);
    // The second case runs on the gate and queue the first one left behind, so lengths are
    // compared with this starting value.
    const std::uint32_t before = playback_.queued();
    const std::uint32_t wait = audio_gate_t::max_backlog;
    for (std::uint32_t i = 0; i < wait; ++i) {
      // The narrowing cast wraps generations at 256, as the sender's own 8-bit counter does.
      const int g = c.first_generation < 0 ? 9 : c.first_generation + static_cast<int>(i);
      receive_frame(static_cast<std::uint8_t>(g), 0);
    }
    EXPECT_EQ(playback_.queued(), before);
    // The backlog is exactly full here and nothing has been played, so it is the next arrival that
    // tips it over.
    EXPECT_EQ(gate_->backlog(), wait);
    // The next frame drops the backlog and counts on from its own number.
    const int next = c.first_generation < 0 ? 9 : c.first_generation + static_cast<int>(wait);
    receive_frame(static_cast<std::uint8_t>(next), 0);
    // One frame would show just the restart; the second shows that counting goes on from it, in
    // the repeating case from 9 to 10.
    receive_frame(static_cast<std::uint8_t>(next + 1), 0);
    EXPECT_EQ(playback_.queued(), before + 2);
    EXPECT_EQ(gate_->backlog(), 0u);
  }
}

}  // namespace
}  // namespace app
